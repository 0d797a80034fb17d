"""Tooling shared by the real-window tests, the end-to-end tests, the demo and
the benchmarks: one way to lay out a program folder, serve a release, start
and end processes, drive the updater's window and check what an update left
behind.

Two layers:

- the scenario layer (`texts`, `waiting`, `processes`, `ports`, `profile`,
  `nginx`, `poornet`, `xserver`, `programfolder`): what the updater is given
  and what it must leave, independent of how its window is driven;
- the window-driver layer (`driver` defines the interface, `gtk_driver`
  drives the GTK build through the accessibility bus and xdotool,
  `wine_driver` the Windows build under Wine through WindowDriver.exe).
  Another build of the updater is driven by one more class implementing
  `driver.UpdaterDriver`.

Run modules with `python3 -m updatetool.<module>` and this package's parent
folder (tests/tooling) on PYTHONPATH; the ctest fragments and the scripts set
it.
"""
