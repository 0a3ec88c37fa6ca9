#pragma once

// The one error type of a run, which every failure travels as to the one catch in main.

#include <stdexcept>

namespace litedump {

// The one error type of a run. Its message says what failed, with the context a user needs
// (file, table, row) and the database library's own message where there is one.
class export_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace litedump
