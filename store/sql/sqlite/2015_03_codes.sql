-- PageVane image database: coded values (SQLite). Rows already present are kept.

INSERT INTO EventTypes (EventType, Description) VALUES (1, 'Image stored') ON CONFLICT DO NOTHING;
INSERT INTO EventTypes (EventType, Description) VALUES (3, 'Image labelled deleted or missing') ON CONFLICT DO NOTHING;

INSERT INTO TaskTypes (Task, Description) VALUES (1, 'Delete the local files of the image') ON CONFLICT DO NOTHING;
INSERT INTO TaskTypes (Task, Description) VALUES (2, 'Write an alias file for the image') ON CONFLICT DO NOTHING;

INSERT INTO DetectionTypes (DetectionMethod, Description) VALUES (1, 'Barcode') ON CONFLICT DO NOTHING;
INSERT INTO DetectionTypes (DetectionMethod, Description) VALUES (2, 'ReferenceMap') ON CONFLICT DO NOTHING;
INSERT INTO DetectionTypes (DetectionMethod, Description) VALUES (3, 'OCR') ON CONFLICT DO NOTHING;
