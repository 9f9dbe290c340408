/* The boundary between the simulated Vudor1 board and a PE model: the user's design for one of
 * the board's PEs (X0, X1, X2), run inside the simulated board.
 *
 * A model is a shared object that exports one function, vudor1_pe_model_entry, returning its
 * table (struct vudor1_pe_model). The board calls the model through that table; the model calls
 * the board back through the table of pins it is given (struct vudor1_pe_pins), only from inside
 * one of the board's calls. This header is all a model includes of the board.
 *
 * The socket handle `pe` that create() receives is the instance's own: from the call of
 * destroy() on (and after a create() that refused), pins called with it do nothing (they
 * return 0, or -1 from trace_signal), whatever the socket holds by then.
 *
 * Everything runs inside the register access of the host program that advances the board, on
 * that thread, in the board's virtual time (one register access of the host is 1 us), so the
 * same host program gives the same results on every run.
 *
 * What the model's PE has, as its pins would give it:
 * - its clock: clock(self, n) delivers n rising edges, in batches: the exact cycles of a counted
 *   step, and while the clock runs freely the cycles that the virtual time between two register
 *   accesses holds at the synthesizer's frequency. No edge arrives while the PE holds no
 *   configuration, while its clock is stopped, or while GSR holds it in reset.
 * - GSR and GTS: lines(self, gsr, gts) tells each change. While GSR is asserted the PE is held
 *   in reset (reset() is called when it is asserted) and gets no clock; while GTS is asserted
 *   its outputs are off: the board ignores its handshake outputs (the host reads 0 on lines it
 *   does not drive), FIFO puts, memory writes and interrupts.
 * - its two handshake lines in each direction: handshake_in gives what the host drives on the
 *   lines it has enabled, handshake_out sets what the PE drives.
 * - the FIFO paths it serves (bit n of `fifos`: 0-3 are A0-A3, 4-7 B0-B3). Each has a
 *   host-to-PE queue and a PE-to-host queue of `fifo_depth` items: the host sees `full` while
 *   the first is full and `empty` while the second is empty. Paths no model serves keep the
 *   board's one-item loop-back.
 * - the memory banks beside its PE (two for X0, four for X1 and X2, 0x40000 words each), word by
 *   word, while the PE holds them: from the host's hand-over of the memories until it gives them
 *   back, mem_read and mem_write fail.
 * - the interrupt line: interrupt(status) sets the board's interrupt status word and signals
 *   the host's interrupt event, as the card does.
 *
 * The model runs only while its PE holds a configuration: DONE rising starts it from reset; a
 * PROG pulse or a failed configuration stops it (no calls until the next DONE).
 *
 * A model that has ended or failed says so with stop(): the board prints its message and gives
 * it no more calls but destroy() until its PE is reset (GSR asserted, DONE rising), which calls
 * reset() and runs it again. The host program and the other PEs go on.
 */
#ifndef VUDOR1_PE_MODEL_H
#define VUDOR1_PE_MODEL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this boundary. The board takes models of this version and of the earlier ones
 * and gives each the pins of its own version (abi 1: without stop(); abi 1 and 2: a table that
 * ends at lines()); it refuses others. */
#define VUDOR1_PE_MODEL_ABI 3

/* The deepest FIFO queue a model may ask for, in items; the board refuses a model that serves
 * FIFO paths with a deeper `fifo_depth`. An XC40150XV holds 165,888 bits of RAM in all its
 * CLBs, some 2,600 items of 64 bits, so no design the PEs can hold buffers more than a small part
 * of this; at this depth the two queues of each of the eight paths take 8 MiB in all. */
#define VUDOR1_PE_MODEL_MAX_FIFO_DEPTH 65536

#if defined(_WIN32)
#define VUDOR1_PE_MODEL_EXPORT __declspec(dllexport)
#else
#define VUDOR1_PE_MODEL_EXPORT __attribute__((visibility("default")))
#endif

/* The socket the model sits in: the board's handle, passed back with every pin call. */
struct vudor1_pe;

/* The board's side. Each call returns at once. */
struct vudor1_pe_pins {
  uint32_t abi; /* VUDOR1_PE_MODEL_ABI */

  /* FIFO path `fifo` (one the model serves). take: the oldest item of the host-to-PE queue, 1;
   * 0 when it is empty. peek: the same item, left in the queue (so that the host still sees the
   * queue as full until the design takes it). put: an item into the PE-to-host queue, 1; 0 when
   * it is full (nothing put) or GTS is asserted. waiting: items in the host-to-PE queue. room:
   * free places in the PE-to-host queue. */
  int (*fifo_take)(struct vudor1_pe* pe, int fifo, uint64_t* item);
  int (*fifo_peek)(struct vudor1_pe* pe, int fifo, uint64_t* item);
  int (*fifo_put)(struct vudor1_pe* pe, int fifo, uint64_t item);
  int (*fifo_waiting)(struct vudor1_pe* pe, int fifo);
  int (*fifo_room)(struct vudor1_pe* pe, int fifo);

  /* The handshake lines, bit 0 and bit 1: what the host drives (0 on a line it has not
   * enabled), and what the PE drives from now on. */
  uint32_t (*handshake_in)(struct vudor1_pe* pe);
  void (*handshake_out)(struct vudor1_pe* pe, uint32_t value);

  /* Word `offset` (0 to 0x3FFFF) of bank `bank` beside the PE: 1, or 0 when the host holds
   * the banks, the bank or offset does not exist, or (for a write) GTS is asserted. */
  int (*mem_read)(struct vudor1_pe* pe, int bank, uint32_t offset, uint32_t* word);
  int (*mem_write)(struct vudor1_pe* pe, int bank, uint32_t offset, uint32_t word);

  /* Sets the interrupt status word and signals the host's interrupt event. */
  void (*interrupt)(struct vudor1_pe* pe, uint32_t status);

  /* The board's virtual time in nanoseconds. */
  uint64_t (*time_ns)(struct vudor1_pe* pe);

  /* Waveforms: declares a signal of `width` bits (1 to 64), shown under the PE's scope
   * (x0.model, x1.model, x2.model) of the board's trace, and returns its id, or -1 for a bad
   * name or width. Declare signals when created: the board keeps the declarations while the
   * model is attached, so that a trace started later shows them. trace_value gives a signal its
   * value from now on; it costs next to nothing while no trace is being written. */
  int (*trace_signal)(struct vudor1_pe* pe, const char* name, int width);
  void (*trace_value)(struct vudor1_pe* pe, int id, uint64_t value);

  /* Version 2 on. The model has ended (failed 0, as at a Verilog $finish) or failed (failed 1):
   * from now on it gets no clock edge and no call of lines() until its PE is reset, which calls
   * reset() and runs it again; return from the board's call. `message`, one line (the board
   * prints up to its first newline, at most 1000 bytes; null for none), goes to the board's
   * messages with the PE's name: "X1 model finished: MESSAGE" on standard output, "X1 model
   * failed: MESSAGE" on standard error. Inside create() only the message counts: the board
   * resets a model before its first edge. */
  void (*stop)(struct vudor1_pe* pe, int failed, const char* message);
};

/* The model's side. */
struct vudor1_pe_model {
  uint32_t abi;        /* VUDOR1_PE_MODEL_ABI (or 1 or 2, for a model made before them) */
  const char* name;    /* for messages */
  uint32_t fifos;      /* the FIFO paths it serves, bit n for path n */
  uint32_t fifo_depth; /* items in each of its queues: 16 to VUDOR1_PE_MODEL_MAX_FIFO_DEPTH */

  /* Builds an instance for the socket `pe` with the user's `args` (may be empty). On failure
   * returns null with a message in `error` (at most error_size bytes, terminated). */
  void* (*create)(struct vudor1_pe* pe, const struct vudor1_pe_pins* pins, const char* args,
                  char* error, size_t error_size);
  void (*destroy)(void* self);

  /* Back to the state after reset: when DONE rises, and when GSR is asserted. */
  void (*reset)(void* self);
  /* `cycles` rising edges of the PE clock, one after the other. */
  void (*clock)(void* self, uint64_t cycles);
  /* GSR or GTS changed (1 asserted). May be null. */
  void (*lines)(void* self, int gsr, int gts);

  /* Version 3 on. Each of the functions below may be null: the board then refuses what needs
   * it, naming the model. None of them is a clock edge: they take no board time. */

  /* The board's trace started (on 1) or ended (on 0), and at attach with what holds then.
   * While on, the model gives its declared signals' values as they change (trace_value); when
   * it starts, inside this call, every value that changed since it last gave one. While off it
   * need give none. Null: the model gives its values whenever it likes. */
  void (*tracing)(void* self, int on);

  /* The design's signals, for the host to see and set. signal_count: how many. signal_info:
   * signal `index` (0 to count - 1): its hierarchical name (`xsum.acc`, valid while the
   * instance lives), its width in bits (1 or more) and whether poke can set it; 0 for an index
   * out of range. peek: its value now into `words`, (width + 31) / 32 words, the least
   * significant first, bits above the width 0; 1, or 0 for an index out of range. poke: sets it
   * now (a signal the design drives takes what the design gives it at its next evaluation);
   * bits above the width are ignored; 1, or 0 when it cannot be set. */
  int (*signal_count)(void* self);
  int (*signal_info)(void* self, int index, const char** name, uint32_t* width, int* writable);
  int (*peek)(void* self, int index, uint32_t* words);
  int (*poke)(void* self, int index, const uint32_t* words);

  /* Snapshots. save: the instance's whole state, handed to `write` in pieces, in order; 1, or 0
   * with a message in `error` (at most error_size bytes, terminated). restore: the state of an
   * earlier save by an instance of the same model (`bytes`, `size`); 1, or 0 with a message,
   * the instance then as before the call. */
  int (*save)(void* self, void (*write)(void* sink, const void* bytes, size_t size), void* sink,
              char* error, size_t error_size);
  int (*restore)(void* self, const void* bytes, size_t size, char* error, size_t error_size);
};

/* The size of a table of version `abi`: the board reads no further. */
#define VUDOR1_PE_MODEL_TABLE_SIZE(abi) \
  ((abi) >= 3 ? sizeof(struct vudor1_pe_model) : offsetof(struct vudor1_pe_model, tracing))

/* The one function a model's shared object exports. */
typedef const struct vudor1_pe_model* (*vudor1_pe_model_entry_fn)(void);
#define VUDOR1_PE_MODEL_ENTRY "vudor1_pe_model_entry"

#ifdef __cplusplus
}
#endif

#endif /* VUDOR1_PE_MODEL_H */
