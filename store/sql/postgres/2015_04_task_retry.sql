-- PageVane image database: the retry state of queued tasks (PostgreSQL).
-- Runs again on an existing database without failing. A task that failed keeps its reason,
-- the number of tries and the earliest time of the next try; inserts that name none of
-- these columns leave them null (never tried).

ALTER TABLE TaskQueue ADD COLUMN IF NOT EXISTS LastError varchar(1000);
ALTER TABLE TaskQueue ADD COLUMN IF NOT EXISTS Attempts integer;
ALTER TABLE TaskQueue ADD COLUMN IF NOT EXISTS NextTry timestamptz;
