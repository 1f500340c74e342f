#!/usr/bin/env python3
"""The dependencies of the macOS cross build (scripts/macos.sh), as a prefix for CMake.

  macos-sdk.py prepare ARCH DIR      headers, CMake config files, empty .tbd stubs
  macos-sdk.py stubs ARCH DIR LOG..  fills the stubs with the symbols the links in LOG missed

The headers are Debian's (Boost, yaml-cpp, uriparser, libcurl, GoogleTest from
source). The libraries are text stubs (.tbd) with the install names Homebrew's dylibs and
macOS's libc++ carry, naming just the symbols the tool and its tests use. Each symbol is
checked before it goes into a stub: a libc++ symbol must be exported by LLVM's libc++ or
libc++abi, a uriparser one by Debian's liburiparser, a yaml-cpp one must be in namespace
YAML. Anything else the links miss (a glibc-only function, say, since libSystem is the SDK's
own stub) fails the build.
"""
import glob
import os
import re
import subprocess
import sys
from pathlib import Path

# Where Homebrew lives on each architecture, and what it installs.
BREW = {"aarch64": "/opt/homebrew", "x86_64": "/usr/local"}
TBD_ARCH = {"aarch64": "arm64", "x86_64": "x86_64"}
LIBCXX = "/usr/lib/libc++.1.dylib"
# Each stub: its file under lib/, the install name of the dylib it stands for.
LIBS = {
    "libc++": ("libc++.tbd", LIBCXX),
    "yaml-cpp": ("libyaml-cpp.tbd", "{brew}/opt/yaml-cpp/lib/libyaml-cpp.0.8.dylib"),
    "uriparser": ("liburiparser.tbd", "{brew}/opt/uriparser/lib/liburiparser.1.dylib"),
}
LLVM = "/usr/lib/llvm-14/lib"


def fail(message):
    sys.stderr.write("macos-sdk: %s\n" % message)
    sys.exit(1)


def install_name(lib, arch):
    return LIBS[lib][1].format(brew=BREW[arch])


def write_tbd(path, lib, arch, symbols):
    target = "%s-macos" % TBD_ARCH[arch]
    lines = ["--- !tapi-tbd", "tbd-version:     4", "targets:         [ %s ]" % target,
             "install-name:    '%s'" % install_name(lib, arch), "current-version: 1.0.0",
             "compatibility-version: 1.0.0"]
    if symbols:
        lines += ["exports:", "  - targets:         [ %s ]" % target, "    symbols:         ["]
        lines += ["      '%s'," % s for s in sorted(symbols)]
        lines[-1] = lines[-1].rstrip(",")
        lines += ["    ]"]
    lines += ["..."]
    path.write_text("\n".join(lines) + "\n")


def header_dir(name, candidates):
    for c in candidates:
        if Path(c).is_dir():
            return Path(c)
    fail("the %s headers are missing (%s): run scripts/setup.sh --test" % (name, candidates[0]))


def package_version(package):
    out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True,
                         text=True).stdout
    match = re.match(r"(?:\d+:)?(\d+(?:\.\d+)*)", out)
    if not match:
        fail("package %s is not installed: run scripts/setup.sh --test" % package)
    return match.group(1)


CONFIG_VERSION = """set(PACKAGE_VERSION "{version}")
if(NOT PACKAGE_FIND_VERSION OR (PACKAGE_FIND_VERSION_MAJOR EQUAL "{major}"
   AND NOT PACKAGE_VERSION VERSION_LESS PACKAGE_FIND_VERSION))
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
"""

# Each package as its CMake config defines it, with its headers from the prefix's include/.
CONFIGS = {
    # Header-only, as the tool uses it (Boost.JSON's sources compile into the tool).
    "Boost": ("libboost1.81-dev", """
if(NOT TARGET Boost::headers)
  add_library(Boost::headers INTERFACE IMPORTED)
  set_target_properties(Boost::headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_prefix}/include")
endif()
"""),
    "yaml-cpp": ("libyaml-cpp-dev", """
if(NOT TARGET yaml-cpp)
  add_library(yaml-cpp SHARED IMPORTED)
  set_target_properties(yaml-cpp PROPERTIES
    IMPORTED_LOCATION "${_prefix}/lib/libyaml-cpp.tbd"
    INTERFACE_INCLUDE_DIRECTORIES "${_prefix}/include")
endif()
"""),
    "uriparser": ("liburiparser-dev", """
if(NOT TARGET uriparser::uriparser)
  add_library(uriparser::uriparser SHARED IMPORTED)
  set_target_properties(uriparser::uriparser PROPERTIES
    IMPORTED_LOCATION "${_prefix}/lib/liburiparser.tbd"
    INTERFACE_INCLUDE_DIRECTORIES "${_prefix}/include")
endif()
"""),
    # Never linked (the tool loads it at run time): the path is where Homebrew's curl is.
    "CURL": ("libcurl4-openssl-dev", """
if(NOT TARGET CURL::libcurl)
  add_library(CURL::libcurl SHARED IMPORTED)
  set_target_properties(CURL::libcurl PROPERTIES
    IMPORTED_LOCATION "@BREW@/opt/curl/lib/libcurl.4.dylib"
    INTERFACE_INCLUDE_DIRECTORIES "${_prefix}/include")
endif()
"""),
    # The tests build GoogleTest from /usr/src/googletest (TOLVAR_GTEST_SOURCE_DIR), which
    # defines the targets before the tests look for them.
    "GTest": ("libgtest-dev", """
if(NOT TARGET GTest::gtest)
  message(FATAL_ERROR "GTest::gtest is not defined: configure with TOLVAR_GTEST_SOURCE_DIR")
endif()
"""),
}


def prepare(arch, root):
    include = root / "include"
    include.mkdir(parents=True, exist_ok=True)
    links = {
        "boost": header_dir("boost", ["/usr/include/boost"]),
        "yaml-cpp": header_dir("yaml-cpp", ["/usr/include/yaml-cpp"]),
        "uriparser": header_dir("uriparser", ["/usr/include/uriparser"]),
        "curl": header_dir("libcurl", ["/usr/include/curl"] +
                           sorted(glob.glob("/usr/include/*-linux-gnu/curl"))),
    }
    for name, target in links.items():
        link = include / name
        if link.is_symlink() or link.exists():
            link.unlink()
        link.symlink_to(target)
    for name, (package, body) in CONFIGS.items():
        folder = root / "lib" / "cmake" / name
        folder.mkdir(parents=True, exist_ok=True)
        version = package_version(package)
        prefix = 'get_filename_component(_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)\n'
        (folder / ("%sConfig.cmake" % name)).write_text(
            prefix + body.replace("@BREW@", BREW[arch]))
        (folder / ("%sConfigVersion.cmake" % name)).write_text(
            CONFIG_VERSION.format(version=version, major=version.split(".")[0]))
    for lib in LIBS:
        write_tbd(root / "lib" / LIBS[lib][0], lib, arch, [])


def exported(library):
    out = subprocess.run(["llvm-nm-14", "-D", "--defined-only", "--format=just-symbols",
                          library], capture_output=True, text=True, check=True).stdout
    return set(out.split())


def demangle(names):
    out = subprocess.run(["llvm-cxxfilt-14"], input="\n".join(names) + "\n",
                         capture_output=True, text=True, check=True).stdout
    return dict(zip(names, out.split("\n")))


def stubs(arch, root, logs):
    missing = set()
    for log in logs:
        missing |= set(re.findall(r"undefined reference to symbol '([^']+)'",
                                  Path(log).read_text(errors="replace")))
    libcxx = exported(LLVM + "/libc++.so.1") | exported(LLVM + "/libc++abi.so.1")
    uri = set()
    for so in glob.glob("/usr/lib/*/liburiparser.so.1") + glob.glob("/usr/lib/liburiparser.so.1"):
        uri |= exported(so)
    if not uri:
        fail("liburiparser.so.1 is missing: run scripts/setup.sh")
    # Mach-O names carry one more leading underscore than ELF ones.
    plain = {m: m[1:] if m.startswith("_") else m for m in missing}
    readable = demangle(sorted(plain.values()))
    sorted_into = {lib: set() for lib in LIBS}
    unknown = []
    for macho, name in sorted(plain.items()):
        if name in libcxx:
            sorted_into["libc++"].add(macho)
        elif name in uri:
            sorted_into["uriparser"].add(macho)
        elif "YAML::" in readable[name]:
            sorted_into["yaml-cpp"].add(macho)
        else:
            unknown.append("%s (%s)" % (macho, readable[name]))
    if unknown:
        fail("symbols from none of libSystem, libc++, yaml-cpp and uriparser:\n  " +
             "\n  ".join(unknown))
    for lib, symbols in sorted_into.items():
        write_tbd(root / "lib" / LIBS[lib][0], lib, arch, symbols)
        print("macos-sdk: %s stub (%s): %d symbols" % (lib, install_name(lib, arch),
                                                       len(symbols)))


def main(argv):
    if len(argv) < 3 or argv[0] not in ("prepare", "stubs") or argv[1] not in BREW:
        fail("usage: macos-sdk.py prepare|stubs aarch64|x86_64 DIR [LOG...]")
    root = Path(argv[2]).resolve()
    if argv[0] == "prepare":
        prepare(argv[1], root)
    else:
        stubs(argv[1], root, argv[3:])


if __name__ == "__main__":
    main(sys.argv[1:])
