#pragma once
// Control block of the stand-in imaging library (FakeScanLib.cpp).

#include "pvScanLib.h"

struct FakeAnswer {
    int32_t result = 0;
    int64_t length = 0;     // the needed length with -99, the output length with 0
    bool claimOnly = false; // report the length without writing the bytes
    // Where a success leaves the destination pointer: 0 the caller's buffer, 1 a buffer of
    // the stand-in's own (what a library allocating its output would hand back), 2 null.
    int pointer = 0;
};

struct FakeControl {
    FakeAnswer answers[4];
    uint8_t output[64] = {};
    int32_t fileResult = 0;

    int initializeCalls = 0;
    int finalizeCalls = 0;
    int32_t logLevel = -1;
    int bufferCalls = 0;
    int64_t lengthIn[4] = {};
    bool bufferNull[4] = {};
    int lastCall = 0; // 1 TIFF buffer, 2 any-type buffer, 3 file
    int32_t lastParams[10] = {};
    PvGuid format{};
    int64_t sourceLength = 0;
    uint8_t sourceHead[8] = {};
    bool extraNuls = false;
    int pathLength = 0;
    int32_t infoFlags = -1;
    TImageFormatInfo infoOnEntry{};
};

using FakeControlFn = FakeControl* (*)();
