package quenx.rumo.platforms.vudor1.jni;

import java.util.Map;

/**
 * Bounds a child JVM in time: a child that is still running after its limit (a native that
 * never returns, a lock that is never given up, a shutdown that waits for itself) prints every
 * thread's stack and halts with {@link #HUNG}. The thread is a daemon, so it keeps watching
 * while shutdown hooks run.
 */
final class Watchdog {
  static final int HUNG = 97;
  /** The exit code that the sanitizer run gives AddressSanitizer (its own default is 1). */
  static final int SANITIZER_REPORT = 88;

  private Watchdog() {}

  static void start(String what, int seconds) {
    Thread t = new Thread(() -> {
      try {
        Thread.sleep(seconds * 1000L);
      } catch (InterruptedException e) {
        return;
      }
      StringBuilder dump = new StringBuilder("WATCHDOG: " + what + " still running after " + seconds + " s\n");
      for (Map.Entry<Thread, StackTraceElement[]> e : Thread.getAllStackTraces().entrySet()) {
        dump.append("thread ").append(e.getKey().getName()).append(" (").append(e.getKey().getState()).append(")\n");
        for (StackTraceElement frame : e.getValue()) dump.append("    at ").append(frame).append('\n');
      }
      System.out.print(dump);
      System.out.flush();
      Runtime.getRuntime().halt(HUNG);
    }, "watchdog");
    t.setDaemon(true);
    t.start();
  }

  /** What an exit code says about how a child ended. */
  static String describe(int exitCode) {
    switch (exitCode) {
      case 0: return "the child ended normally";
      case 1: return "exit code 1: the library ended the process";
      case HUNG: return "the child hung and its watchdog ended it";
      case SANITIZER_REPORT: return "AddressSanitizer reported an error";
      case 134: return "the JVM aborted (SIGABRT): a crash in native code, see the hs_err file";
      case 139: return "the JVM died of SIGSEGV";
      default: return "exit code " + exitCode;
    }
  }
}
