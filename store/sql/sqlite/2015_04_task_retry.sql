-- PageVane image database: the retry state of queued tasks (SQLite).
-- Runs again on an existing database without failing: SQLite has no ADD COLUMN IF NOT
-- EXISTS, so the script runner passes over an ADD COLUMN whose column the table has already.
-- A task that failed keeps its reason, the number of tries and the earliest time of the
-- next try; inserts that name none of these columns leave them null (never tried).

ALTER TABLE TaskQueue ADD COLUMN LastError VARCHAR(1000);
ALTER TABLE TaskQueue ADD COLUMN Attempts INTEGER;
ALTER TABLE TaskQueue ADD COLUMN NextTry DATETIME;
