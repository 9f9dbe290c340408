// The library's messages go to the C streams, or whole and in order to an installed sink.
#include <string>
#include <utility>
#include <vector>

#include "board/messages.h"
#include "tests/test_support.h"

namespace {

using Received = std::vector<std::pair<MessageStream, std::string>>;

// The context is the Received list given to SetMessageSink. Each text is copied into a
// std::string, so the list does not rely on the pointer after the call returns.
void Collect(MessageStream stream, const char* text, void* context) {
  static_cast<Received*>(context)->push_back({stream, text});
}

TEST(Messages, ASinkReceivesEachMessageWholeWithItsStreamAndTheStreamsNothing) {
  Received received;
  std::string out, err;
  const std::string longText(3000, 'x');  // longer than the sink's first buffer
  out = testsupport::Stdout([&] {
    err = testsupport::Stderr([&] {
      SetMessageSink(Collect, &received);
      Print("%s: invalid FIFO specifier '%d'.\n", "IsFifoFull", -1);
      // The formatted message is 3012 characters: 11 of prefix, 3000 of text and the newline.
      PrintErr("* ERROR *  %s\n", longText.c_str());
      // Removing the sink sends the next Print to stdout again, and leaves no pointer to the local
      // list once the test returns.
      SetMessageSink(nullptr, nullptr);
      Print("back to the stream\n");
    });
  });
  const Received expected = {{MessageStream::kOut, "IsFifoFull: invalid FIFO specifier '-1'.\n"},
                             {MessageStream::kErr, "* ERROR *  " + longText + "\n"}};
  EXPECT_EQ(received, expected);
  EXPECT_EQ(out, "back to the stream\n");
  EXPECT_EQ(err, "");
}

TEST(Messages, TheBoardsOwnMessagesReachTheSink) {
  Received received;
  sim::Reset();
  testsupport::Stdout([&] {
    testsupport::Stderr([&] {
      SetMessageSink(Collect, &received);
      { Vudor1Board board; }
      // The board's inner scope has ended by here, so what its destructor prints still reaches the
      // sink.
      SetMessageSink(nullptr, nullptr);
    });
  });
  // An assertion that ends the test, because front() and back() on an empty vector are undefined.
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.front(), (std::pair<MessageStream, std::string>{MessageStream::kOut, "In OpenBoard()\n"}));
  EXPECT_EQ(received.back(), (std::pair<MessageStream, std::string>{MessageStream::kOut, "Board closed.\n"}));
  bool banner = false;
  for (const auto& [stream, text] : received) {
    // The banner may be any entry, and |= keeps an earlier match.
    banner |= stream == MessageStream::kErr && text.find("VUDOR-1 Release 1.9.10") != std::string::npos;
  }
  EXPECT_TRUE(banner);
}

}  // namespace
