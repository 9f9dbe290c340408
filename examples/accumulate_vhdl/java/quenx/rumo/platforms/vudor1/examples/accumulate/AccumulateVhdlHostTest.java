package quenx.rumo.platforms.vudor1.examples.accumulate;

/**
 * The accumulate tests on the design in VHDL (examples/accumulate_vhdl/), through GHDL and
 * Verilator. Skipped where the build had no ghdl or no verilator.
 */
class AccumulateVhdlHostTest extends AccumulateHostTest {
  @Override
  String example() {
    return "accumulate_vhdl";
  }

  @Override
  String missingTool() {
    return "VUDOR1_NO_GHDL";
  }

  @Override
  String skipped() {
    return "ghdl or verilator was not installed: the model was not built";
  }
}
