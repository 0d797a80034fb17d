#!/usr/bin/env python3
"""Checks that Windows programs start on Windows 7 SP1, from their import
tables as objdump -p prints them:

    check_imports.py --objdump <triplet>-objdump <program.exe>...

A program fails the check when
- it imports from a DLL that is not on the list below of DLLs that Windows 7
  SP1 has (API sets "api-ms-win-*" and the universal C runtime included: a
  plain Windows 7 SP1 lacks them);
- it imports by name one of the functions below that a newer Windows brought
  (the list is ours and covers the functions a C/C++ runtime, the thread
  library or a program of this kind may reach for, not every export of every
  newer Windows);
- its header asks for a newer subsystem version than Windows 7's 6.1 (the
  loader refuses such a program).
Prints every finding and exits 1 when there is one, else 0.
"""
import argparse
import re
import subprocess
import sys

# DLLs of a Windows 7 SP1 installation that a program like this may import.
WINDOWS7_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll",
    "dnsapi.dll", "dwmapi.dll", "gdi32.dll", "imm32.dll", "iphlpapi.dll",
    "kernel32.dll", "msvcrt.dll", "mswsock.dll", "netapi32.dll", "ntdll.dll",
    "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "secur32.dll",
    "setupapi.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "userenv.dll",
    "uxtheme.dll", "version.dll", "winhttp.dll", "wininet.dll", "winmm.dll",
    "ws2_32.dll", "wtsapi32.dll",
}

# Functions of the DLLs above that Windows 7 SP1 does not export, with the
# Windows that brought them.
NEWER_FUNCTIONS = {
    "kernel32.dll": {
        # Windows 8 (the DLL-directory functions also came to Windows 7 with
        # an update that a plain SP1 installation lacks)
        "AddDllDirectory", "RemoveDllDirectory", "SetDefaultDllDirectories",
        "CopyFile2", "CreateFile2", "CreateFileMappingFromApp", "MapViewOfFileFromApp",
        "GetCurrentThreadStackLimits", "GetFirmwareType", "GetOverlappedResultEx",
        "GetSystemTimePreciseAsFileTime", "GetProcessInformation", "SetProcessInformation",
        "GetThreadInformation", "SetThreadInformation", "GetProcessMitigationPolicy",
        "SetProcessMitigationPolicy", "InitializeSynchronizationBarrier",
        "EnterSynchronizationBarrier", "DeleteSynchronizationBarrier", "LoadPackagedLibrary",
        "PrefetchVirtualMemory", "GetCurrentPackageId", "GetCurrentPackageFullName",
        "GetPackageFullName", "GetPackageFamilyName", "WaitOnAddress", "WakeByAddressSingle",
        "WakeByAddressAll",
        # Windows 8.1
        "DiscardVirtualMemory", "OfferVirtualMemory", "ReclaimVirtualMemory",
        # Windows 10 and 11
        "CompareObjectHandles", "CreatePseudoConsole", "GetSystemCpuSetInformation",
        "GetThreadDescription", "SetThreadDescription", "IsWow64Process2",
        "GetMachineTypeAttributes", "GetTempPath2A", "GetTempPath2W",
        "SetThreadSelectedCpuSets", "VirtualAlloc2", "MapViewOfFile3",
    },
    "user32.dll": {
        # Windows 8 and 8.1
        "EnableMouseInPointer", "GetPointerInfo", "GetPointerType", "IsImmersiveProcess",
        "GetCurrentInputMessageSource", "LogicalToPhysicalPointForPerMonitorDPI",
        "PhysicalToLogicalPointForPerMonitorDPI",
        # Windows 10: the per-monitor resolution functions
        "AdjustWindowRectExForDpi", "AreDpiAwarenessContextsEqual", "EnableNonClientDpiScaling",
        "GetAwarenessFromDpiAwarenessContext", "GetDpiForSystem", "GetDpiForWindow",
        "GetSystemMetricsForDpi", "GetThreadDpiAwarenessContext",
        "GetWindowDpiAwarenessContext", "IsValidDpiAwarenessContext",
        "SetProcessDpiAwarenessContext", "SetThreadDpiAwarenessContext",
        "SetThreadDpiHostingBehavior", "SystemParametersInfoForDpi",
    },
    "ws2_32.dll": {"GetAddrInfoExCancel", "GetAddrInfoExOverlappedResult",
                   "ProcessSocketNotifications"},
    "bcrypt.dll": {"BCryptHash", "BCryptKeyDerivation", "BCryptCreateMultiHash",
                   "BCryptProcessMultiOperations"},
}

WINDOWS7_SUBSYSTEM = (6, 1)


def imports_of(objdump, program):
    """The program's imported DLLs (lower case), each with the names of the
    functions imported from it, and its subsystem version."""
    listing = subprocess.run([objdump, "-p", program], check=True, capture_output=True,
                             text=True).stdout
    imports = {}
    current = None
    for line in listing.splitlines():
        dll = re.match(r"\s*DLL Name: (\S+)", line)
        if dll:
            current = imports.setdefault(dll.group(1).lower(), set())
            continue
        # "\t<vma>\t  <hint>  <name>" under a DLL; a blank line ends its list.
        entry = re.match(r"\s*[0-9a-f]+\s+\d+\s+(\S+)", line)
        if current is not None and entry:
            current.add(entry.group(1))
        elif not line.strip():
            current = None
    major = re.search(r"MajorSubsystemVersion\s+(\d+)", listing)
    minor = re.search(r"MinorSubsystemVersion\s+(\d+)", listing)
    if not imports or not major or not minor:
        raise SystemExit(f"{program}: objdump shows no import table or no subsystem version")
    return imports, (int(major.group(1)), int(minor.group(1)))


def findings_of(imports, subsystem):
    findings = []
    if subsystem > WINDOWS7_SUBSYSTEM:
        findings.append("needs subsystem version %d.%d, Windows 7 has 6.1" % subsystem)
    for dll, functions in sorted(imports.items()):
        if dll not in WINDOWS7_DLLS:
            findings.append(f"imports {dll}, which Windows 7 SP1 does not have")
            continue
        for function in sorted(functions & NEWER_FUNCTIONS.get(dll, set())):
            findings.append(f"imports {dll}!{function}, which Windows 7 SP1 does not have")
    return findings


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", required=True)
    parser.add_argument("programs", nargs="+")
    arguments = parser.parse_args()
    failed = False
    for program in arguments.programs:
        imports, subsystem = imports_of(arguments.objdump, program)
        findings = findings_of(imports, subsystem)
        failed = failed or bool(findings)
        print(f"{program}: {len(imports)} DLLs ({', '.join(sorted(imports))}), subsystem"
              f" {subsystem[0]}.{subsystem[1]}: {'; '.join(findings) or 'runs on Windows 7 SP1'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
