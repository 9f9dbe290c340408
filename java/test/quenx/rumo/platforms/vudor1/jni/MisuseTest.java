package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.regex.Pattern;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/**
 * Every native method with every kind of bad argument, in one JVM under -Xcheck:jni: with no
 * board, on an open board, after Close. The JVM survives, nothing escapes into Java, each
 * refusal says why, and the board still works afterwards.
 */
class MisuseTest {
  private static final String REFUSED = "JNI: A PE numbered %d does not exist!\n";

  /** One bad call and what it prints: a pattern for each stream. */
  static final class Case {
    final String name;
    final Runnable call;
    final String out;
    final String err;

    Case(String name, Runnable call, String out, String err) {
      this.name = name;
      this.call = call;
      this.out = out;
      this.err = err;
    }
  }

  static String exact(String text) {
    return Pattern.quote(text);
  }

  /** A line of the library's own that names the method. */
  static String namedLine(String method) {
    return "JNI: " + Pattern.quote(method) + ": [^\n]+\n";
  }

  static String refused(int pe) {
    return exact(String.format(REFUSED, pe));
  }

  /** What each method does when no board is open. */
  static List<Case> withoutBoard(String phase, String path) {
    List<Case> cases = new ArrayList<>();
    String[][] methods = {
      {"nativeTV1_Step"}, {"nativeTV1_PeReset"}, {"nativeTV1_Set_Hdsk"}, {"nativeTV1_Get_Hdsk_Mask"},
      {"nativeTV1_Get_Hdsk_Value"}, {"nativeTV1_GetFifoFlags"}, {"nativeTV1_ReadMem_intarray"},
      {"nativeTV1_WriteMem"}, {"nativeTV1_LoadFifo"}, {"nativeTV1_DumpFifo"}, {"nativeTV1_ProgramPe"},
      {"nativePEType"}, {"nativeReadBackPE"},
    };
    Runnable[] calls = {
      () -> TV1_Native.nativeTV1_Step(10),
      () -> TV1_Native.nativeTV1_PeReset(0, true),
      () -> TV1_Native.nativeTV1_Set_Hdsk(0, 1, 1),
      () -> TV1_Native.nativeTV1_Get_Hdsk_Mask(0),
      () -> TV1_Native.nativeTV1_Get_Hdsk_Value(0),
      () -> TV1_Native.nativeTV1_GetFifoFlags(0),
      () -> TV1_Native.nativeTV1_ReadMem_intarray(0, 0, 0, 4),
      () -> TV1_Native.nativeTV1_WriteMem(0, 0, 0, 1, new int[] {1}),
      () -> TV1_Native.nativeTV1_LoadFifo(0, 1, new long[] {1}),
      () -> TV1_Native.nativeTV1_DumpFifo(0, 1),
      () -> TV1_Native.nativeTV1_ProgramPe(1, path),
      () -> TV1_Native.nativePEType(1, new OnBoard.TypeRecorder()),
      () -> TV1_Native.nativeReadBackPE(1, new byte[8]),
    };
    for (int i = 0; i < calls.length; ++i) {
      String method = methods[i][0];
      cases.add(new Case(phase + " " + method, calls[i], "",
          "JNI: " + method + ": [^\n]*no board is open[^\n]*\n"));
    }
    cases.add(new Case(phase + " nativeTV1_Close", TV1_Native::nativeTV1_Close, "", ""));
    return cases;
  }

  /** Bad arguments on an open board. */
  static List<Case> onOpenBoard(String directory, String textFile, String hexText) {
    String longPath = "/" + "q".repeat(299);
    String unconfigured = exact("Un-configuring PE X1\n" + BoardUpMessagesTest.INITIALIZED);
    OnBoard.TypeRecorder recorder = new OnBoard.TypeRecorder();
    return List.of(
        // PE numbers: masks and extremes are not PE numbers
        new Case("PeReset 4", () -> TV1_Native.nativeTV1_PeReset(4, true), "", refused(4)),
        new Case("PeReset MIN", () -> TV1_Native.nativeTV1_PeReset(Integer.MIN_VALUE, false), "",
            refused(Integer.MIN_VALUE)),
        new Case("Set_Hdsk 8", () -> TV1_Native.nativeTV1_Set_Hdsk(8, 1, 1), "", refused(8)),
        new Case("Get_Hdsk_Mask MAX", () -> TV1_Native.nativeTV1_Get_Hdsk_Mask(Integer.MAX_VALUE), "",
            refused(Integer.MAX_VALUE)),
        new Case("Get_Hdsk_Value 7", () -> TV1_Native.nativeTV1_Get_Hdsk_Value(7), "", refused(7)),
        new Case("ReadMem_intarray 4", () -> TV1_Native.nativeTV1_ReadMem_intarray(4, 0, 0, 4), "", refused(4)),
        new Case("WriteMem 8", () -> TV1_Native.nativeTV1_WriteMem(8, 0, 0, 1, new int[] {1}), "", refused(8)),
        new Case("ReadBackPE -2", () -> TV1_Native.nativeReadBackPE(-2, new byte[8]), "", refused(-2)),
        new Case("PEType 4", () -> TV1_Native.nativePEType(4, recorder), "", refused(4)),
        // handshake masks and values outside two bits
        new Case("Set_Hdsk mask 4", () -> TV1_Native.nativeTV1_Set_Hdsk(0, 4, 0),
            exact("SetHandshake:  Invalid handshake mask value '4'\n"), ""),
        new Case("Set_Hdsk mask -1", () -> TV1_Native.nativeTV1_Set_Hdsk(1, -1, 0),
            exact("SetHandshake:  Invalid handshake mask value '-1'\n"), ""),
        new Case("Set_Hdsk value 5", () -> TV1_Native.nativeTV1_Set_Hdsk(2, 0, 5),
            exact("SetHandshake:  Invalid handshake value '5'\n"), ""),
        // FIFO numbers
        new Case("GetFifoFlags 8", () -> TV1_Native.nativeTV1_GetFifoFlags(8), namedLine("nativeTV1_GetFifoFlags"), ""),
        new Case("GetFifoFlags MIN", () -> TV1_Native.nativeTV1_GetFifoFlags(Integer.MIN_VALUE),
            namedLine("nativeTV1_GetFifoFlags"), ""),
        new Case("LoadFifo fifo 8", () -> TV1_Native.nativeTV1_LoadFifo(8, 1, new long[] {1}),
            exact("Enqueue: invalid FIFO specifier '8'.\n"), ""),
        new Case("LoadFifo fifo -1", () -> TV1_Native.nativeTV1_LoadFifo(-1, 1, new long[] {1}),
            exact("Enqueue: invalid FIFO specifier '-1'.\n"), ""),
        new Case("DumpFifo fifo 8", () -> TV1_Native.nativeTV1_DumpFifo(8, 1),
            exact("Dequeue: invalid FIFO specifier '8'.\n"), ""),
        new Case("DumpFifo fifo MAX", () -> TV1_Native.nativeTV1_DumpFifo(Integer.MAX_VALUE, 1),
            exact("Dequeue: invalid FIFO specifier '2147483647'.\n"), ""),
        // FIFO counts and arrays
        new Case("LoadFifo count 2", () -> TV1_Native.nativeTV1_LoadFifo(0, 2, new long[] {1, 2}),
            exact("JNI: the fifo is one deep, can't write 2, please change your requested size\n"), ""),
        new Case("LoadFifo count 0", () -> TV1_Native.nativeTV1_LoadFifo(0, 0, new long[] {1}),
            exact("JNI: the fifo is one deep, can't write 0, please change your requested size\n"), ""),
        new Case("LoadFifo count MIN", () -> TV1_Native.nativeTV1_LoadFifo(0, Integer.MIN_VALUE, new long[0]),
            exact("JNI: the fifo is one deep, can't write -2147483648, please change your requested size\n"), ""),
        new Case("LoadFifo null", () -> TV1_Native.nativeTV1_LoadFifo(0, 1, null), namedLine("nativeTV1_LoadFifo"), ""),
        new Case("LoadFifo empty", () -> TV1_Native.nativeTV1_LoadFifo(0, 1, new long[0]),
            namedLine("nativeTV1_LoadFifo"), ""),
        new Case("DumpFifo count 0", () -> TV1_Native.nativeTV1_DumpFifo(0, 0),
            exact("JNI: the fifo is one deep, can't read 0, please change your requested size\n"), ""),
        new Case("DumpFifo count 2", () -> TV1_Native.nativeTV1_DumpFifo(0, 2),
            exact("JNI: the fifo is one deep, can't read 2, please change your requested size\n"), ""),
        // memory counts, offsets and banks
        new Case("ReadMem count -1", () -> TV1_Native.nativeTV1_ReadMem_intarray(1, 0, 0, -1),
            namedLine("nativeTV1_ReadMem_intarray"), ""),
        new Case("ReadMem count MAX", () -> TV1_Native.nativeTV1_ReadMem_intarray(1, 0, 0, Integer.MAX_VALUE),
            namedLine("nativeTV1_ReadMem_intarray"), ""),
        new Case("ReadMem past the bank", () -> TV1_Native.nativeTV1_ReadMem_intarray(1, 0, 262140, 5),
            namedLine("nativeTV1_ReadMem_intarray"), ""),
        new Case("ReadMem X0 bank 2", () -> TV1_Native.nativeTV1_ReadMem_intarray(0, 2, 0, 4),
            exact("Invalid memory:  PE=1 MEM=2\n"), ""),
        new Case("ReadMem X1 bank -1", () -> TV1_Native.nativeTV1_ReadMem_intarray(1, -1, 0, 4),
            exact("Invalid memory:  PE=2 MEM=-1\n"), ""),
        new Case("WriteMem null", () -> TV1_Native.nativeTV1_WriteMem(1, 0, 0, 4, null),
            namedLine("nativeTV1_WriteMem"), ""),
        new Case("WriteMem short array", () -> TV1_Native.nativeTV1_WriteMem(1, 0, 0, 4, new int[3]),
            namedLine("nativeTV1_WriteMem"), ""),
        new Case("WriteMem count -1", () -> TV1_Native.nativeTV1_WriteMem(1, 0, 0, -1, new int[4]),
            namedLine("nativeTV1_WriteMem"), ""),
        new Case("WriteMem count MIN", () -> TV1_Native.nativeTV1_WriteMem(1, 0, 0, Integer.MIN_VALUE, new int[4]),
            namedLine("nativeTV1_WriteMem"), ""),
        new Case("WriteMem count MAX", () -> TV1_Native.nativeTV1_WriteMem(1, 0, 0, Integer.MAX_VALUE, new int[4]),
            namedLine("nativeTV1_WriteMem"), ""),
        new Case("WriteMem past the bank", () -> TV1_Native.nativeTV1_WriteMem(2, 3, 262143, 2, new int[2]),
            namedLine("nativeTV1_WriteMem"), ""),
        new Case("WriteMem X2 bank 4", () -> TV1_Native.nativeTV1_WriteMem(2, 4, 0, 1, new int[1]),
            exact("Invalid memory:  PE=4 MEM=4\n"), ""),
        // readback destinations and PEType targets
        new Case("ReadBackPE null", () -> TV1_Native.nativeReadBackPE(1, null), namedLine("nativeReadBackPE"), ""),
        new Case("PEType null", () -> TV1_Native.nativePEType(1, null), namedLine("nativePEType"), ""),
        new Case("PEType String", () -> TV1_Native.nativePEType(1, "no callbacks"),
            "Waited [0-9]+ bus cycles for readback to complete\\.\n(JNI: nativePEType: [^\n]*set[A-Za-z]+[^\n]*\n)+",
            ""),
        // the callback's own exception is the one thing that reaches the caller
        new Case("PEType throwing", () -> {
          try {
            TV1_Native.nativePEType(1, new ConfigurationTest.Throws("setPEType"));
          } catch (IllegalStateException e) {
            System.out.print("caught " + e.getMessage() + "\n");
          }
        }, "Waited [0-9]+ bus cycles for readback to complete\\.\ncaught setPEType refuses\n", ""),
        // bitstream paths
        new Case("ProgramPe null", () -> TV1_Native.nativeTV1_ProgramPe(1, null), namedLine("nativeTV1_ProgramPe"), ""),
        // a path too long to be read: the route of a file that cannot be read
        new Case("ProgramPe long", () -> TV1_Native.nativeTV1_ProgramPe(1, longPath),
            namedLine("nativeTV1_ProgramPe") + exact("readBitFile: Couldn't open file '" + longPath
                + "'\nRead 0 bits from file '" + longPath + "'.\n") + unconfigured, ""),
        new Case("ProgramPe empty", () -> TV1_Native.nativeTV1_ProgramPe(1, ""),
            exact("readBitFile: Couldn't open file ''\nRead 0 bits from file ''.\n") + unconfigured, ""),
        new Case("ProgramPe directory", () -> TV1_Native.nativeTV1_ProgramPe(1, directory),
            exact("readBitFile: Couldn't open file '" + directory + "'\nRead 0 bits from file '" + directory + "'.\n")
                + unconfigured, ""),
        new Case("ProgramPe text", () -> TV1_Native.nativeTV1_ProgramPe(1, textFile),
            exact("** ERROR: Unable to find start-byte marker in bit file " + textFile + "\n"
                + "Read 0 bits from file '" + textFile + "'.\n") + unconfigured, ""),
        new Case("ProgramPe hex text", () -> TV1_Native.nativeTV1_ProgramPe(1, hexText),
            exact("** ERROR: Unable to find start-byte marker in hex file " + hexText + "\n"
                + "Read 0 bits from file '" + hexText + "'.\n") + unconfigured, ""),
        new Case("ProgramPe 3", () -> TV1_Native.nativeTV1_ProgramPe(3, textFile),
            exact("** ERROR: Unable to find start-byte marker in bit file " + textFile + "\n"
                + "Read 0 bits from file '" + textFile + "'.\n"), refused(3)));
  }

  private static ChildJvm.Result child;
  private static List<Case> noBoard, closed, open;

  @BeforeAll
  static void runScenario() throws Exception {
    String directory = Work.directory("files").toString();
    String text = Work.textFile("misuse.bit", "nothing here\n").toString();
    String hexText = Work.textFile("misuse.hex", "FFFF not lowercase\n").toString();
    String x1 = Work.bitstream("x1", 100, "bit", false).toString();
    noBoard = withoutBoard("no board", x1);
    closed = withoutBoard("closed", x1);
    open = onOpenBoard(directory, text, hexText);
    child = ChildJvm.run(Misuse.class, directory, text, hexText, x1);
  }

  private static void assertCases(List<Case> cases) {
    List<String> wrong = new ArrayList<>();
    for (Case c : cases) {
      String out = child.out(c.name), err = child.err(c.name);
      if (!out.matches(c.out) || !err.matches(c.err)) {
        wrong.add(c.name + ":\n  standard output /" + c.out + "/: " + out + "  standard error /" + c.err + "/: " + err);
      }
    }
    assertTrue(wrong.isEmpty(), String.join("\n", wrong));
  }

  @Test
  void theJvmSurvivesAndNothingEscapes() {
    child.assertExit(0);
    assertTrue(!child.stdout.contains(Misuse.ESCAPED), "an exception reached Java\n" + child);
  }

  @Test
  void withoutABoard() {
    assertCases(noBoard);
    assertCases(closed);
  }

  @Test
  void badArgumentsOnAnOpenBoard() {
    assertCases(open);
  }

  @Test
  void theBoardStillWorksAfterwards() {
    child.assertChecks("X1 configured", "X1 type", "FIFO round trip", "memory round trip",
        "the misuse wrote no memory", "handshake");
    assertEquals("", child.out("empty FIFO"), "an empty FIFO reads silently");
    assertEquals("", child.err("empty FIFO"));
  }

  /** The child. */
  static final class Misuse {
    static final String ESCAPED = "ESCAPED ";

    public static void main(String[] args) throws Exception {
      String directory = args[0], text = args[1], hexText = args[2], x1 = args[3];
      SimulatedBoard.reset();
      run(withoutBoard("no board", x1));
      Scenario.section("open");
      TV1_Native.nativeTV1_Open(0, 25);
      TV1_Native.nativeTV1_ProgramPe(1, x1);
      run(onOpenBoard(directory, text, hexText));
      Scenario.check(TV1_Native.nativeTV1_Get_Hdsk_Mask(0) == 0 && TV1_Native.nativeTV1_Get_Hdsk_Mask(1) == 0
          && TV1_Native.nativeTV1_Get_Hdsk_Mask(2) == 0, "handshake");
      Scenario.section("close");
      TV1_Native.nativeTV1_Close();
      run(withoutBoard("closed", x1));

      Scenario.section("afterwards");
      TV1_Native.nativeTV1_Open(0, 25);
      boolean untouched = true;
      for (int pe = 0; pe < 3; ++pe) {
        for (int bank = 0; bank < (pe == 0 ? 2 : 4); ++bank) {
          for (int offset : new int[] {0, 262140}) {
            for (int word : TV1_Native.nativeTV1_ReadMem_intarray(pe, bank, offset, 4)) untouched &= word == 0;
          }
        }
      }
      Scenario.check(untouched, "the misuse wrote no memory");
      TV1_Native.nativeTV1_ProgramPe(1, x1);
      Scenario.check(SimulatedBoard.isConfigured(1), "X1 configured");
      OnBoard.TypeRecorder type = new OnBoard.TypeRecorder();
      Scenario.check(TV1_Native.nativePEType(1, type) == 0 && type.calls.size() == 3, "X1 type");
      long item = 0xfedcba9876543210L;
      TV1_Native.nativeTV1_LoadFifo(5, 1, new long[] {item});
      long[] back = TV1_Native.nativeTV1_DumpFifo(5, 1);
      Scenario.check(back != null && back.length == 1 && back[0] == item
          && TV1_Native.nativeTV1_GetFifoFlags(5) == 1, "FIFO round trip");
      int[] words = new java.util.Random(3).ints(1000).toArray();
      TV1_Native.nativeTV1_WriteMem(2, 1, 100, words.length, words);
      Scenario.check(java.util.Arrays.equals(words, TV1_Native.nativeTV1_ReadMem_intarray(2, 1, 100, words.length)),
          "memory round trip");
      Scenario.section("empty FIFO");
      TV1_Native.nativeTV1_DumpFifo(5, 1);
      Scenario.section("close at the end");
      TV1_Native.nativeTV1_Close();
    }

    private static void run(List<Case> cases) {
      for (Case c : cases) {
        Scenario.section(c.name);
        try {
          c.call.run();
        } catch (Throwable t) {
          System.out.print(ESCAPED + c.name + ": " + t + "\n");
          System.out.flush();
        }
      }
    }
  }
}
