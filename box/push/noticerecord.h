#pragma once

#include "box/task/taskowner.h"

#include <QString>

#include <optional>
#include <vector>

// The notice service's answer and the record the pop-up shows, as plain functions of text.
namespace push {

// The text from its first "{" to its last "}", both included; empty when there is no such range
// (an answer wrapped in a callback name or other text still parses).
QString cutToBraces(const QString &text);

// The server id in a notice's click target: the text after the first "server_id=" up to the next
// "&"; empty when there is none.
QString serverOfAddress(const QString &address);

// The game id in a notice's click target. With "{uid}" in the address: the value of the first
// "game_code=", else the 4 characters after "http://" (or the first 4). Without "{uid}": the
// host's first label (between "http://", or the start, and the first ".").
QString gameIdOfAddress(const QString &address);

// The notice record (JSON) for a service answer (already cut to its braces); nothing when the
// answer holds no notice ("rc" is not "0").
std::optional<QString> buildNoticeRecord(const QString &answer);

// Whether the notice in record is about a game the player is playing: a tab other than home plays
// its game, or a game record has its server ("server_sid"), or, when the notice names no server,
// its game ("gameid"). Only game notices ("m_addrestpye" "2") are tested.
bool alreadyPlaying(const QString &record, const std::vector<task::PlayingGame> &games);

} // namespace push
