#pragma once

#include "link/link_outcome.h"
#include "model/read_back.h"
#include "model/session.h"

#include <QString>

// What a look at a receiver found its line and the receiver to be, told from the link's outcomes
// alone: the states of status, watch and the exporter's probes, and of the MQTT bridge's polls.
namespace running {

// Worst last.
enum class ProbeState {
    Answering, // every query was answered
    Garbled, // bytes came back that are no reply to the query (noise, another prefix, too long)
    Silent, // the line opened, and a query got nothing back
    Deadline, // the deadline of the one who asked ended the look before every query was answered
    Busy, // another program holds the line (the window, another command, a gateway's client)
    Unreachable, // the line could not be opened: no device, connection refused, no answer
};
inline constexpr ProbeState probe_states[] = { ProbeState::Answering, ProbeState::Garbled,
    ProbeState::Silent, ProbeState::Deadline, ProbeState::Busy, ProbeState::Unreachable };

// "answering", "garbled", "silent", "deadline", "busy", "unreachable": the words of the state in
// text, JSON, the exporter's labels and the bridge's topics.
QString state_word(ProbeState state);

// The state an open's failure tells.
ProbeState state_of_open(OpenFailure failure);

// The state a run of a read plan on an open line tells, with back its replies as read: the
// reason for people in detail when it is not answering.
//   network: the line is a gateway on the network (a gateway that closes a new connection at
//   once is one that serves another client).
ProbeState state_of_run(
    const model::RunResult &run, const model::ReadBack &back, bool network, QString *detail);

} // namespace running
