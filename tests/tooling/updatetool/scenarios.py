"""The common ending of the scenario scripts (the window tests, the
end-to-end tests, the publisher's tests): one scenario a call, for the Linux
build or the Windows build under Wine, told to ctest by the exit status."""

import argparse
import sys
import traceback

from .waiting import SKIP, Failure


def scenario_main(doc, scenarios, add_arguments, why_not, run):
    """Parses the command line (--system, --wine, --window-driver, --scenario
    and what `add_arguments(parser)` adds), then exits: 77 (skipped) with the
    reason when `why_not(args)` gives one; else runs `run(args)`, 0 when it
    returns (its result, when any, is printed after PASSED), 1 when it
    raises (a Failure's reason or the exception's trace is printed). `doc` is
    the script's docstring; `scenarios` maps each scenario's name to its
    function."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--system", choices=["linux", "wine"], default="linux",
                        help="the build under test: linux, or wine (the Windows build)")
    parser.add_argument("--wine", default="wine", help="wine: the Wine loader")
    parser.add_argument("--window-driver", help="wine: WindowDriver.exe")
    parser.add_argument("--scenario", required=True, choices=sorted(scenarios))
    add_arguments(parser)
    args = parser.parse_args()
    if args.system == "wine" and not args.window_driver:
        parser.error("--system wine needs --window-driver")

    sys.stdout.reconfigure(line_buffering=True)
    reason = why_not(args)
    if reason:
        print(f"SKIPPED: {reason}")
        sys.exit(SKIP)
    try:
        result = run(args)
    except Failure as failure:
        print(f"FAILED {args.scenario}: {failure}")
        sys.exit(1)
    except Exception:
        traceback.print_exc()
        print(f"FAILED {args.scenario}")
        sys.exit(1)
    print(f"PASSED {args.scenario}" + (f"; {result}" if result else ""))
    sys.exit(0)
