-- A small database that shows what the export does with each kind of column and value.
CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT NOT NULL, email TEXT, balance REAL);
INSERT INTO customers (name, email, balance) VALUES
  ('Ada Lovelace', 'ada@example.org', 1024.5),
  ('Seán O''Brien', NULL, -0.25),
  ('Zoë "Z" Müller', 'zoe@example.org', 1e16),
  ('Path C:\Temp', '', 0.0001);
CREATE TABLE "order" (id INTEGER PRIMARY KEY AUTOINCREMENT, customer INTEGER, "placed at" DATETIME, items INT, note);
INSERT INTO "order" (customer, "placed at", items, note) VALUES
  (1, '2026-01-05 10:00:00', 3, 'first line
second line'),
  (2, '2026-02-11 16:30:00', 1, 42),
  (3, NULL, 2, 3.5);
CREATE TABLE attachments (id INTEGER, customer INTEGER, file_name TEXT, content BLOB);
INSERT INTO attachments VALUES (1, 1, 'logo.png', X'89504E470D0A1A0A'), (2, 3, 'empty.bin', X'');
CREATE VIEW big_customers AS SELECT * FROM customers WHERE balance > 1000;
