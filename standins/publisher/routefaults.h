#pragma once

#include "archivehost.h"
#include "receivedstore.h"

#include <httplib.h>

#include <optional>
#include <string>

namespace standin {

// How any route misbehaves on request (the scenario's "faults"), on top of its normal answer.
enum class RouteFaultKind {
    Reset,    // the answer's Content-Length, half its body, then the connection closes
    Overlong, // the whole body and as much again many times over, past its Content-Length
    Stall,    // the head, then nothing for `seconds`
    Garbage,  // 200 with bytes that are neither text, JSON nor HTML
    Status,   // `status` (default 500) with a short text
    Redirect, // 302 to `to`
};

struct RouteFault
{
    RouteFaultKind kind = RouteFaultKind::Status;
    int status = 500;
    int seconds = 30;
    std::string to;
};

// False, with *error set, when the scenario's "faults" is malformed.
bool validateFaults(const Json &faults, std::string *error);

// The fault for a request path: the longest key of faults that begins it.
std::optional<RouteFault> routeFaultFor(const Json &faults, const std::string &path);

const char *routeFaultName(RouteFaultKind kind);

// Turns the normal answer in res into the faulty one; wait ends a stall early.
void applyRouteFault(const RouteFault &fault, const Waiter &wait, httplib::Response &res);

} // namespace standin
