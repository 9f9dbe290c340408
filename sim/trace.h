// The waveform recorder's hooks: where the card and the sockets tell it what happened. The
// register window calls the access hooks only while `active`, so that an untraced access pays
// one test of a flag. The model pins' hooks are called always: a model's declarations and its
// signals' values are kept while it is attached, so that a trace started later shows them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {
namespace trace {

// A trace is being written.
extern bool active;

// The writes of conf_data, one per configuration bit, join a run the recorder writes out later:
// while a write is access `next`, and no event falls due before `limit`, its value only goes to
// `at` (or nowhere, when the trace leaves the configuration bits out and `at` is null).
struct Run {
  std::uint32_t* at = nullptr;
  std::uint32_t* end = nullptr;
  std::uint64_t next = ~std::uint64_t{0};
  std::uint64_t limit = 0;
};
extern Run run;

// True when a write of conf_data as access number `access` joined the run.
inline bool Collect(std::uint64_t access, std::uint32_t value) {
  if (access != run.next || access >= run.limit) return false;
  if (run.at) {
    if (run.at == run.end) return false;
    *run.at++ = value;
  }
  run.next = access + 1;
  return true;
}

// ---- register accesses (only while active) ----

// Time moves to the access in progress: what fell due before it (clock edges, the end of a
// step or a readback) is written first. Before the access acts.
void Advance();
// The access on the bus; also moves time. A write's before it acts, a read's after.
void Access(bool write, int index, std::uint32_t value);
// After the access acted (every one but conf_data writes): the lines it may have changed.
void Sample(bool write, int index, std::uint32_t value);

// ---- changes outside an access (only while active) ----

// The card changed between accesses (a control call, a pin of a running model, DONE).
void Changed();
// The interrupt was raised with this status word.
void Interrupt(std::uint32_t status);
// A model put an item into FIFO path fifo.
void Item(int fifo, std::uint64_t item);

// ---- the models' signals (always) ----

// The pins: a declaration of PE pe's model (its id, or -1) and a value from now on.
//
// Two names that begin with '#' are questions of a model about the clock edges of the batch it
// is being given, not declarations (a model that never asks them is served as before):
// "#edge", with `width` the half period r relative to the batch's end (0: the fall of the
// batch's last cycle, -1 its rise, -2 the fall before it ...), answers how many ns before the
// present access that half period of a counted step ends, as the trace draws it (its time base;
// never after the access), or -1 when no counted step clocks the batch; "#drawn" answers the
// last such r whose edge the trace draws (the design's values are then taken at that edge), or
// INT_MIN when no trace draws this batch's clock.
int DeclareSignal(int pe, const char* name, int width);
// Whether a model's signal may have this name: letters, digits and _ apart by single dots, at
// most 200 bytes (the names of the trace's scopes and variables).
bool ValidName(const char* name);
// trace_value with this id: the values of PE pe's model that follow stand at this time (ns); a
// time inside the clock the trace draws puts them there, any other at the present access.
constexpr int kValuesAt = -2;
void SignalValue(int pe, int id, std::uint64_t value);
// A model is being created for PE pe: its declarations wait for the outcome, since the socket
// still holds the model before it. Then Created(pe, true) once the old one is detached, or
// Created(pe, false) when the new one refused.
void Creating(int pe);
void Created(int pe, bool attached);
// PE pe's model is gone: its declarations with it. The trace being written keeps their
// variables for a later model of that PE that declares the same names.
void Detached(int pe);

// ---- snapshots of the board ----

// Where the VCD trace being written stands: the file's length, its writer's and the recorder's
// state there.
struct Position;
// The position of the trace being written, its file written up to it; null when no trace is
// being written or it is an FST trace. False, with the reason, when the file does not take it.
bool Mark(std::shared_ptr<const Position>& position, std::string& reason);
// Whether the board may go back to a snapshot holding `position` (null: none): while a trace is
// being written only to a position of that trace. False with the reason.
bool MayGoBack(const Position* position, std::string& reason);
// The trace being written goes on from `position` (MayGoBack said yes); null: no trace is
// being written. False, with the reason, when its file cannot be cut back; the trace ends then.
bool GoBack(const Position* position, std::string& reason);

// What PE pe's model declared, and its values (kept while the model is attached).
struct DeclaredSignal {
  std::string name;
  int width;
  std::uint64_t value;
};
std::vector<DeclaredSignal> Declared(int pe);
// PE pe's model's declarations are these from now on (as they stood at a snapshot, whose model
// state holds their ids), without a variable in a trace until GoBack gives them theirs.
void SetDeclared(int pe, const std::vector<DeclaredSignal>& signals);

}  // namespace trace
}  // namespace sim
