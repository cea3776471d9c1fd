-- PageVane image database: tables (SQLite).
-- Runs again on an existing database without failing: every object is created only when missing.
-- Text columns that the system compares without regard to case (request numbers, document
-- codes, archive names, media labels such as 'Deleted', scanner and user names) carry
-- COLLATE NOCASE, so that "=" and "<>" on them ignore case as the statements expect.

CREATE TABLE IF NOT EXISTS PageVaneConfigs (
    ConfigName   VARCHAR(50) COLLATE NOCASE NOT NULL PRIMARY KEY,
    ConfigData   TEXT
);

CREATE TABLE IF NOT EXISTS ImageData (
    SeqNumber      INTEGER PRIMARY KEY AUTOINCREMENT,
    ReqID          VARCHAR(50) COLLATE NOCASE,
    DocDefn        VARCHAR(100) COLLATE NOCASE,
    FileFormat     VARCHAR(10) COLLATE NOCASE,
    ScanTime       DATETIME,
    ViewTime       DATETIME,
    RemoteViewTime DATETIME,
    ScannerID      VARCHAR(4) COLLATE NOCASE,
    BarcodeData    TEXT,
    SentToSystem   SMALLINT,
    ImageInfo      TEXT,
    ZipName        VARCHAR(100) COLLATE NOCASE,
    CDWriteTime    DATETIME,
    CDLabel        VARCHAR(100) COLLATE NOCASE,
    Verified       INTEGER
);

CREATE TABLE IF NOT EXISTS RemoteImage (
    SeqNumber INTEGER NOT NULL PRIMARY KEY,
    Image     BLOB
);

CREATE TABLE IF NOT EXISTS TaskTypes (
    Task        INTEGER NOT NULL PRIMARY KEY,
    Description VARCHAR(100)
);

CREATE TABLE IF NOT EXISTS TaskQueue (
    TaskID      INTEGER PRIMARY KEY AUTOINCREMENT,
    Task        INTEGER,
    SeqNumber   INTEGER,
    ScannerID   VARCHAR(4) COLLATE NOCASE,
    TaskFrom    VARCHAR(4) COLLATE NOCASE,
    TaskDetails VARCHAR(255)
);

CREATE TABLE IF NOT EXISTS EventTypes (
    EventType   INTEGER NOT NULL PRIMARY KEY,
    Description VARCHAR(100)
);

CREATE TABLE IF NOT EXISTS ImageEvents (
    SeqNumber       INTEGER,
    EventType       INTEGER,
    ImageSystemUser VARCHAR(255) COLLATE NOCASE,
    DomainUser      VARCHAR(255) COLLATE NOCASE,
    EventTime       DATETIME
);

CREATE TABLE IF NOT EXISTS DetectionTypes (
    DetectionMethod SMALLINT NOT NULL PRIMARY KEY,
    Description     VARCHAR(50)
);

CREATE TABLE IF NOT EXISTS DocumentDetection (
    id              INTEGER PRIMARY KEY AUTOINCREMENT,
    FileCode        VARCHAR(5) COLLATE NOCASE,
    CodeLabel       VARCHAR(50) COLLATE NOCASE,
    Description     TEXT,
    DetectionMethod SMALLINT,
    ViewOrientation SMALLINT,
    PageLimit       SMALLINT,
    referenceMap    INTEGER
);

CREATE TABLE IF NOT EXISTS LabelGroups (
    id            INTEGER NOT NULL PRIMARY KEY,
    Name          VARCHAR(100) COLLATE NOCASE,
    PaperName     VARCHAR(100),
    Orientation   INTEGER,
    Units         INTEGER,
    LeftMargin    DOUBLE,
    TopMargin     DOUBLE,
    RightMargin   DOUBLE,
    BottomMargin  DOUBLE,
    LabelWidth    DOUBLE,
    LabelHeight   DOUBLE,
    HorizontalGap DOUBLE,
    VerticalGap   DOUBLE
);

-- PasswordHash holds a salted PBKDF2 digest in its text form (scheme, rounds, salt, digest).
CREATE TABLE IF NOT EXISTS PageVaneUsersAndDomains (
    intUserID    INTEGER PRIMARY KEY AUTOINCREMENT,
    Type         SMALLINT NOT NULL,
    DomainName   VARCHAR(50) COLLATE NOCASE,
    UserName     VARCHAR(50) COLLATE NOCASE NOT NULL,
    Description  VARCHAR(250),
    PasswordHash VARCHAR(255)
);

CREATE TABLE IF NOT EXISTS PagevaneUsersAndDomainGroups (
    intUserId SMALLINT NOT NULL,
    GroupCode SMALLINT NOT NULL
);

CREATE TABLE IF NOT EXISTS AliasProfiles (
    ProfileID      INTEGER PRIMARY KEY AUTOINCREMENT,
    ProfileName    VARCHAR(50) COLLATE NOCASE,
    PromptForAlias SMALLINT,
    PromptText     VARCHAR(255),
    Description    TEXT,
    FriendlyName   VARCHAR(50)
);
