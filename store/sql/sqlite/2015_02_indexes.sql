-- PageVane image database: indexes for the storage cycle and the administration window (SQLite).

-- Image search, labelling and the task queue look rows up by request number and document code.
CREATE INDEX IF NOT EXISTS IX_ImageData_ReqID ON ImageData (ReqID, DocDefn);

-- Archive verification, media commits and verification results go by archive name.
CREATE INDEX IF NOT EXISTS IX_ImageData_ZipName ON ImageData (ZipName);

-- Rows waiting for archiving: not yet in an archive and not yet on media, per scanner.
CREATE INDEX IF NOT EXISTS IX_ImageData_Waiting ON ImageData (ScannerID, SeqNumber)
    WHERE CDWriteTime IS NULL AND ZipName IS NULL;

-- The station's counter of archived images whose report to the LIS is still due.
CREATE INDEX IF NOT EXISTS IX_ImageData_LISDue ON ImageData (SeqNumber)
    WHERE SentToSystem = 0;

CREATE INDEX IF NOT EXISTS IX_ImageEvents_SeqNumber ON ImageEvents (SeqNumber);
CREATE INDEX IF NOT EXISTS IX_TaskQueue_ScannerID ON TaskQueue (ScannerID);
CREATE INDEX IF NOT EXISTS IX_LabelGroups_Name ON LabelGroups (Name);
CREATE INDEX IF NOT EXISTS IX_Users_Name ON PageVaneUsersAndDomains (UserName, DomainName);
CREATE INDEX IF NOT EXISTS IX_UserGroups_User ON PagevaneUsersAndDomainGroups (intUserId);
