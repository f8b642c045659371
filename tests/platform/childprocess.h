#pragma once

#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Forked helper processes for the tests that need a second (or a killed) process.
namespace testing_support {

// Runs body in a forked child, which exits with status 0 when body returns true, 1 otherwise.
template <typename Body>
pid_t forkChild(Body body)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body() ? 0 : 1);
    return pid;
}

// Waits for the child; true when it exited normally with status 0.
inline bool childSucceeded(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Kills the child with SIGKILL and reaps it.
inline void killChild(pid_t pid)
{
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
}

} // namespace testing_support
