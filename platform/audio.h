#pragma once

// Muting the sound of the box's processes: their playback streams on the user's sound server
// (PulseAudio, or PipeWire's PulseAudio service). Every call blocks for at most its timeout and
// changes nothing when no sound server answers.

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::audio {

inline constexpr std::chrono::milliseconds kDefaultTimeout {2000};

// Mutes (or unmutes) the playback streams of every process of this program: this one, every
// process whose executable has the same file name (compared without regard to case), and the
// processes these started (a page's engine plays from a helper process of its own). Returns how
// many streams were set, or nothing when no sound server could be reached in time.
std::optional<int> setProgramMuted(bool muted, std::chrono::milliseconds timeout = kDefaultTimeout);

// Mutes (or unmutes) the playback streams of the processes in pids, and those whose program file
// is named binaryName (compared without regard to case; no name matches when it is empty).
// Returns how many streams were set, or nothing when no sound server could be reached in time.
std::optional<int> setStreamsMuted(bool muted, const std::vector<std::int64_t> &pids,
                                   const QString &binaryName = {},
                                   std::chrono::milliseconds timeout = kDefaultTimeout);

} // namespace platform::audio
