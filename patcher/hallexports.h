#pragma once

// The seven plain exports through which a process that loads the patcher talks to the game hall
// (in their ordinal order). Every one may be called before InitQQHallHelper and after CleanUp;
// they then do nothing and return 0.

#define KORVATH_HALL_EXPORT extern "C" __attribute__((visibility("default")))

// Loads the hall library ("." , ".." then "../.." of the current folder), creates and
// initialises its client, registers the event handler and connects with connection. Returns the
// connect result, or 0 when the library or its client cannot be had.
KORVATH_HALL_EXPORT int InitQQHallHelper(const char *connection);
// Sends one hall message of type with the payload (at most 65,536 bytes are sent). Returns 0
// when nothing was sent, else the length of the line printed about the send.
KORVATH_HALL_EXPORT int SendMsg(const char *payload, int length, int type);
// Hands a complete hall message to the client as it is; returns the number of characters
// printed with the client's result.
KORVATH_HALL_EXPORT int SendMsgBuff(int size, const char *message);
KORVATH_HALL_EXPORT int IsConnected();
KORVATH_HALL_EXPORT int Disconnect();
KORVATH_HALL_EXPORT int RemoveEventHandler();
// Forgets the client (it is neither disconnected nor released).
KORVATH_HALL_EXPORT void CleanUp();
