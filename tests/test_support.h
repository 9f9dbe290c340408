// What the C++ tests share: a board opened on a freshly reset simulated card, the recorder's
// access sequences, and captured output.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "board/vudor1_board.h"
#include "sim/sim_board.h"

namespace sim {
// So that a differing access sequence prints readably.
std::ostream& operator<<(std::ostream& os, const Access& a);
}  // namespace sim

namespace testsupport {

using Accesses = std::vector<sim::Access>;

inline sim::Access R(int index, std::uint32_t value) { return {false, index, value}; }
inline sim::Access W(int index, std::uint32_t value) { return {true, index, value}; }

// The register accesses that fn makes, in order.
Accesses Record(const std::function<void()>& fn);

// What fn prints on standard output / standard error.
std::string Stdout(const std::function<void()>& fn);
std::string Stderr(const std::function<void()>& fn);

// A Vudor1Board on a simulated card reset to power-up, built with its output swallowed.
class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Destroys the board (output swallowed) so that a test can build one itself.
  void DropBoard();

  std::unique_ptr<Vudor1Board> board;
};

// Configures PE pe (0, 1 or 2) with a packed stream, its output swallowed; Configure's result.
bool ConfigurePacked(Vudor1Board& board, int pe, const std::vector<std::uint8_t>& stream);
// The same with the well-formed stream of the PE's part that the generator makes from seed 1.
bool ConfigureWellFormed(Vudor1Board& board, int pe);

// The values written to register word index, in order.
std::vector<std::uint32_t> WritesTo(const Accesses& accesses, int index);

// A directory of its own under the system's temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path; }
  std::string Path(const std::string& name) const;
  // Writes bytes into the file name of the directory; returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const;
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

 private:
  std::string path;
};

}  // namespace testsupport
