#!/usr/bin/env python3
"""The exception rule of the Windows program, checked on its syntax tree.

No exception may leave a procedure that Windows calls from its own code
(window, dialog and subclass procedures, hooks, enumeration callbacks,
thread starts ...): in the 32-bit program it cannot unwind through Windows'
frames and ends the process. Every such procedure is declared noexcept,
catches what its work throws, and reaches Windows only through the helpers
of framework/win32/win32_callbacks.h, which accept only noexcept function
pointers.

The check compiles the program's Windows sources (framework/, patch/, app/;
not the Qt backend or the POSIX file system) as clang sees them for the
32-bit and the 64-bit program, one translation unit per library with its
definitions, and asks clang-query for every place where a function pointer
leaves the program's own code. Outside win32_callbacks.h it is a breach to

  - pass a function pointer (a function's name, `&name`, a lambda or a
    pointer variable) to a C function (every Windows and C run-time
    function) or through a pointer to a function;
  - store one anywhere but in a variable or a field that the program itself
    declares (`wc.lpfnWndProc = ...`, any field of a Windows structure);
  - initialise a structure of a system header with one (`WNDCLASSEXW wc =
    {..., Proc}`, designated initialisers too);
  - convert a function pointer to another type, or a value to a function
    pointer type, with a cast of any kind (reinterpret_cast, C-style, to an
    integer for SetWindowLongPtrW): only the result of GetProcAddress may be
    cast to the type of the function it names;
  - convert the address of a function pointer to another pointer type (to
    copy the pointer's bytes somewhere).

So a procedure can reach Windows only through a helper, whose parameter
types the compiler holds to noexcept. Besides, in the 32-bit program every
function of the program with the stdcall convention (CALLBACK, WINAPI,
APIENTRY, __stdcall: the convention of every procedure that Windows calls)
whose address is taken, other than to call it, must be noexcept, and in its
body nothing that may throw (a throw, new, a call of a function or a
constructor that is not noexcept and not a C function, a call through a
pointer) may stand outside the try block of a try statement with
catch (...). A source that does not compile for Windows is a failure too.
Each breach is named with file and line and what it is.

    exception_rule.py SOURCE_ROOT    check the program's sources
    exception_rule.py --self-test    show that each kind of breach is found

Needs clang and clang-query (Debian: clang, clang-tools) and the mingw-w64
cross compilers, whose C++ library headers it reads. Test code is not
checked: the test programs are 64-bit only, and their callbacks
(enumerations, timers, a subclass that counts messages) do no work that
throws but for lack of memory.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HELPERS = os.path.join("framework", "win32", "win32_callbacks.h")

# The libraries whose sources make up the Windows program: (name, sources,
# definitions), as framework/CMakeLists.txt, patch/CMakeLists.txt and
# app/CMakeLists.txt build them for Windows.
WIN32_DEFINES = ("UNICODE", "_UNICODE", "WIN32_LEAN_AND_MEAN", "NOMINMAX")
LIBRARIES = (
    ("patch", ("patch/*.cpp",), ("patch/posix_*.cpp",), ()),
    ("framework", ("framework/*.cpp", "framework/win32/*.cpp"), (), WIN32_DEFINES),
    ("app", ("app/*.cpp",), (), ()),
)
# The two programs: clang's target, the compiler whose C++ library headers
# the build uses, and the definitions CMakeLists.txt adds for the target.
TARGETS = (
    ("i686-w64-mingw32", "i686-w64-mingw32-g++-win32", ("_WIN32_WINNT=0x0501", "WINVER=0x0501")),
    ("x86_64-w64-mingw32", "x86_64-w64-mingw32-g++-posix", ()),
)

# What clang-query looks for. Each matcher binds one node named after the
# breach ("argument", "store", ...) and, where it helps, "at" for the place.
MATCHERS = r"""
set output diag
set bind-root false
let fnptr hasCanonicalType(pointerType(pointee(functionType())))
let ours unless(isExpansionInSystemHeader())
let catchall compoundStmt(hasParent(cxxTryStmt(has(cxxCatchStmt(isCatchAll())))))
let throwing expr(anyOf(cxxThrowExpr(), cxxNewExpr(), callExpr(unless(callee(functionDecl(anyOf(isNoThrow(), isExternC()))))), cxxConstructExpr(unless(hasDeclaration(cxxConstructorDecl(isNoThrow()))))), unless(hasAncestor(catchall)))
m callExpr(ours, callee(expr(ignoringParenImpCasts(declRefExpr().bind("callee")))))
enable output dump
m declRefExpr(ours, to(functionDecl(ours))).bind("reference")
disable output dump
m declRefExpr(ours, to(functionDecl(ours, hasAnyBody(forEachDescendant(throwing.bind("throws")))))).bind("body")
m callExpr(ours, unless(callee(functionDecl(unless(isExternC())))), hasAnyArgument(expr(hasType(fnptr), unless(nullPointerConstant())).bind("argument"))).bind("at")
m binaryOperator(ours, isAssignmentOperator(), hasLHS(expr(hasType(fnptr), unless(ignoringParenImpCasts(anyOf(declRefExpr(to(varDecl(ours))), memberExpr(member(fieldDecl(ours))))))))).bind("store")
m initListExpr(ours, hasType(hasUnqualifiedDesugaredType(recordType(hasDeclaration(recordDecl(isExpansionInSystemHeader()))))), forEach(expr(hasType(fnptr), unless(nullPointerConstant())).bind("init")))
m explicitCastExpr(ours, anyOf(hasDestinationType(fnptr), hasSourceExpression(expr(hasType(fnptr)))), unless(hasSourceExpression(ignoringParenCasts(callExpr(callee(functionDecl(hasName("GetProcAddress")))))))).bind("cast")
m castExpr(ours, hasSourceExpression(expr(hasType(pointerType(pointee(fnptr))))), unless(hasType(pointerType(pointee(fnptr))))).bind("bytes")
"""

WHAT = {
    "taken": "the address of a procedure with Windows' calling convention is taken, but it is not noexcept",
    "body": "may throw outside a try block with catch (...) in a procedure with Windows' calling convention",
    "argument": "a function pointer handed to a C function or through a function pointer",
    "store": "a function pointer stored outside the program's own variables and fields",
    "init": "a Windows structure initialised with a function pointer",
    "cast": "a cast to or from a function pointer",
    "bytes": "the address of a function pointer converted to another pointer type",
}

NOTE_RE = re.compile(r'^(.+?):(\d+):(\d+): note: "(\w+)" binds here$')
# The type of a function's name in clang's dump of it: as written, and the
# canonical type after a colon when the two differ.
TYPE_RE = re.compile(r"^DeclRefExpr \S+ <[^>]*> '([^']*)'(?::'([^']*)')?")
ERROR_RE = re.compile(r"^(.+?):(\d+):(\d+): (?:fatal )?error: (.*)$")


def library_headers(compiler):
    """The C++ library folders that `compiler` searches (clang takes the
    Windows headers of mingw-w64 by itself, but not GCC's C++ library)."""
    try:
        result = subprocess.run([compiler, "-xc++", "-E", "-v", os.devnull], capture_output=True, text=True,
                                check=False)
    except OSError as error:
        raise SystemExit(f"exception rule: cannot run {compiler} ({error}); install mingw-w64")
    folders, inside = [], False
    for line in result.stderr.splitlines():
        if line.startswith("#include <...> search starts here"):
            inside = True
        elif line.startswith("End of search list"):
            break
        elif inside and "/include/c++" in line:
            folders.append(os.path.normpath(line.strip()))
    if not folders:
        raise SystemExit(f"exception rule: {compiler} names no C++ library headers")
    return folders


def sources_of(root, patterns, excluded):
    names = set()
    for pattern in patterns:
        names.update(glob.glob(os.path.join(root, pattern)))
    for pattern in excluded:
        names.difference_update(glob.glob(os.path.join(root, pattern)))
    return sorted(names)


def query(root, work, target, library):
    """clang-query over one library built for one target: (breaches, output)."""
    triple, compiler, target_defines = target
    name, patterns, excluded, defines = library
    sources = sources_of(root, patterns, excluded)
    if not sources:
        return [], ""
    unity = os.path.join(work, f"{name}-{triple}.cpp")
    with open(unity, "w", encoding="utf-8") as out:
        out.writelines(f'#include "{source}"\n' for source in sources)
    matchers = os.path.join(work, "matchers")
    flags = [f"--target={triple}", "-std=c++20", "-nostdinc++", "-w", f"-I{root}"]
    flags += [f"-isystem{folder}" for folder in library_headers(compiler)]
    flags += [f"-D{d}" for d in target_defines + defines]
    result = subprocess.run(["clang-query", "-f", matchers, unity, "--"] + flags, capture_output=True, text=True,
                            check=False)
    output = result.stdout + result.stderr
    return breaches_in(root, output, f"{name} ({triple})"), output


def relative_to(root, path):
    path = os.path.normpath(path)
    return os.path.relpath(path, root) if path.startswith(root + os.sep) else None


def breaches_in(root, output, unit):
    """The breaches that clang-query's output names: (file, line, what)."""
    found, matches, current, dump_of = [], [], None, None
    for line in output.splitlines():
        if dump_of is not None:
            current[dump_of + " type"] = line
            dump_of = None
            continue
        if line.startswith("Match #"):
            current = {}
            matches.append(current)
            continue
        if line.startswith('Binding for "') and current is not None:
            dump_of = line.split('"')[1]
            continue
        error = ERROR_RE.match(line)
        if error:
            path = relative_to(root, error.group(1)) or error.group(1)
            found.append((path, int(error.group(2)), f"does not compile for Windows, {unit}: {error.group(4)}"))
            continue
        note = NOTE_RE.match(line)
        if note and current is not None:
            current.setdefault(note.group(4), (note.group(1), int(note.group(2)), int(note.group(3))))
    # A function's name used other than to call it: its address is taken.
    # The procedures are those with the stdcall convention (CALLBACK,
    # WINAPI, APIENTRY, __stdcall: what Windows calls in the 32-bit
    # program; the 64-bit one has a single convention and names none).
    callees = {match["callee"] for match in matches if "callee" in match}
    procedures = set()
    for match in matches:
        if "reference" not in match or match["reference"] in callees:
            continue
        types = TYPE_RE.search(match.get("reference type", ""))
        if types is None or "stdcall" not in (types.group(2) or types.group(1)):
            continue
        procedures.add(match["reference"])
        if "noexcept" not in (types.group(2) or types.group(1)):
            match["taken"] = match["reference"]
    for match in matches:
        for kind, place in match.items():
            if kind not in WHAT:
                continue
            if kind == "body":
                if place not in procedures:
                    continue
                place = match["throws"]
            path = relative_to(root, place[0])
            if path is None or path == HELPERS:
                continue
            found.append((path, place[1], WHAT[kind]))
    return found


def check(root):
    root = os.path.normpath(os.path.abspath(root))
    for program in ("clang", "clang-query"):
        if shutil.which(program) is None:
            raise SystemExit(f"exception rule: {program} is missing (Debian: clang, clang-tools)")
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "matchers"), "w", encoding="utf-8") as out:
            out.write(MATCHERS)
        jobs = [(target, library) for target in TARGETS for library in LIBRARIES]
        with ThreadPoolExecutor(max_workers=2) as pool:
            results = list(pool.map(lambda job: query(root, work, *job), jobs))
    return sorted(set(b for breaches, _ in results for b in breaches))


# Each kind of breach, and code that keeps the rule, for the self-test:
# (source, [(line, breach expected there)]). Every planted source is compiled
# for Windows with the real win32_callbacks.h.
PROLOGUE = """\
#include <windows.h>
#include <commctrl.h>
#include <stdlib.h>
#include <string>
#include "framework/win32/win32_callbacks.h"
using namespace ui::win32;
"""
SELF_TEST_SOURCES = {
    # A window procedure declared WINAPI, __stdcall or APIENTRY instead of
    # CALLBACK, without noexcept, that throws.
    "framework/win32/bad_declared.cpp": ("""\
LRESULT WINAPI WinapiProc(HWND, UINT, WPARAM, LPARAM) { throw 1; }
LRESULT __stdcall StdcallProc(HWND, UINT, WPARAM, LPARAM) { throw 1; }
LRESULT APIENTRY ApientryProc(HWND, UINT, WPARAM, LPARAM) { throw 1; }
void RegisterThem(WNDCLASSEXW& c) {
  c.lpfnWndProc = WinapiProc;
  WNDPROC p = &StdcallProc;
  WNDPROC q = ApientryProc;
  c.lpfnWndProc = p ? p : q;
}
""", [(1, "body"), (2, "body"), (3, "body"), (5, "taken"), (5, "store"), (6, "taken"), (7, "taken"),
    (8, "store")]),
    # A throwing procedure handed over through a reinterpret_cast to one of
    # the helpers' types; one whose pointer is set by SetWindowLongPtrW.
    "framework/win32/bad_cast.cpp": ("""\
LRESULT CALLBACK Sub(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR) { throw 1; }
LRESULT CALLBACK Kept(HWND, UINT, WPARAM, LPARAM) noexcept { return 0; }
void Hand(HWND h) {
  Subclass(h, reinterpret_cast<SubclassProcedure>(&Sub), 1, 0);
  SetWindowLongPtrW(h, GWLP_WNDPROC,
                    (LONG_PTR)Kept);
  auto bits = reinterpret_cast<void*>(Kept);
  (void)bits;
  SubclassProcedure s = nullptr;
  void* bytes = &s;
  (void)bytes;
}
""", [(1, "body"), (4, "cast"), (4, "taken"), (6, "cast"), (7, "cast"), (10, "bytes")]),
    # A window class initialised by position, and by designator.
    "framework/win32/bad_init.cpp": ("""\
LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM) noexcept { return 0; }
void Classes() {
  WNDCLASSEXW a = {sizeof(WNDCLASSEXW), 0, Proc};
  WNDCLASSEXW b{.cbSize = sizeof(WNDCLASSEXW), .lpfnWndProc = &Proc};
  WNDCLASSEXW kept{};
  SetWindowProcedure(kept, Proc);
  RegisterClassExW(&a);
  RegisterClassExW(&b);
  RegisterClassExW(&kept);
}
""", [(3, "init"), (4, "init")]),
    # Callback fields and functions under any name: a thread start, a
    # property sheet's callback, a comparison for the C run time, an
    # enumeration through a pointer that GetProcAddress gave, a lambda, a
    # subclass set without the helper.
    "app/bad_fields.cpp": ("""\
DWORD WINAPI Start(LPVOID) noexcept { return 0; }
int CALLBACK Sheet(HWND, UINT, LPARAM) noexcept { return 0; }
int Compare(const void*, const void*) noexcept { return 0; }
using EnumFn = BOOL(WINAPI*)(WNDENUMPROC, LPARAM);
BOOL CALLBACK Each(HWND, LPARAM) noexcept { return TRUE; }
LRESULT CALLBACK Sub(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR) noexcept { return 0; }
void Hand() {
  CreateThread(nullptr, 0, Start, nullptr, 0, nullptr);
  PROPSHEETHEADERW sheet{};
  sheet.pfnCallback = Sheet;
  int v[2] = {1, 2};
  qsort(v, 2, sizeof v[0], Compare);
  auto enumerate = reinterpret_cast<EnumFn>(reinterpret_cast<void*>(GetProcAddress(nullptr, "EnumWindows")));
  enumerate(Each, 0);
  qsort(v, 2, sizeof v[0], [](const void*, const void*) noexcept { return 0; });
  SetWindowSubclass(nullptr, Sub, 1, 0);
}
""", [(8, "argument"), (10, "store"), (12, "argument"), (14, "argument"), (15, "argument"), (16, "argument")]),
    # A newer structure's callback field (pfCallback), in a source that
    # asks for Vista's headers.
    "patch/bad_vista.cpp": ("""\
HRESULT CALLBACK Task(HWND, UINT, WPARAM, LPARAM, LONG_PTR) noexcept { return S_OK; }
void Show(TASKDIALOGCONFIG& config) {
  config.pfCallback = Task;
}
""", [(3, "store")]),
    # A noexcept procedure without its catch-all, and one with it.
    "framework/win32/bad_body.cpp": ("""\
void Work();
void Report() noexcept;
int CALLBACK Bare(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM) noexcept {
  std::wstring name(L"x");
  Work();
  return 0;
}
int CALLBACK Caught(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM) noexcept {
  try {
    std::wstring name(L"x");
    Work();
  } catch (...) {
    Report();
  }
  return 1;
}
void Fonts(HDC dc, LOGFONTW* query) {
  EnumerateFontFamilies(dc, query, Bare, 0);
  EnumerateFontFamilies(dc, query, Caught, 0);
  Bare(nullptr, nullptr, 0, 0);
}
""", [(4, "body"), (5, "body")]),
    # A source that does not compile for Windows.
    "framework/win32/bad_compile.cpp": ("""\
void Broken() { UndeclaredFunction(); }
""", [(1, "compile")]),
    # Test code is not checked.
    "tests/bad.cpp": ("""\
BOOL CALLBACK Listed(HWND, LPARAM) { return TRUE; }
void Hand() { EnumWindows(Listed, 0); }
""", []),
}
SELF_TEST_PREFIXES = {"patch/bad_vista.cpp": "#define _WIN32_WINNT 0x0600\n"}


def self_test():
    here = os.path.dirname(os.path.abspath(__file__))
    helpers = os.path.join(here, "..", "..", HELPERS)
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, os.path.dirname(HELPERS)))
        shutil.copy(helpers, os.path.join(root, HELPERS))
        expected = set()
        for relative, (text, lines) in SELF_TEST_SOURCES.items():
            path = os.path.join(root, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            prefix = SELF_TEST_PREFIXES.get(relative, "")
            if prefix:
                prefix = "#undef _WIN32_WINNT\n" + prefix
            header = prefix + PROLOGUE
            offset = header.count("\n")
            with open(path, "w", encoding="utf-8") as source:
                source.write(header + text)
            expected.update((relative, offset + line, kind) for line, kind in lines)
        found = check(root)
    kinds = {"compile": "does not compile"}
    kinds.update(WHAT)
    named = set()
    for relative, line, what in found:
        kind = next((k for k, text in kinds.items() if what.startswith(text)), "?")
        named.add((relative.replace(os.sep, "/"), line, kind))
    missing, extra = sorted(expected - named), sorted(named - expected)
    if missing or extra:
        print("exception rule self-test: breaches not found:", missing)
        print("named where none was planted:", extra)
        for breach in found:
            print("  %s:%d: %s" % breach)
        return 1
    print("exception rule self-test: all %d planted breaches found, nothing else" % len(expected))
    for breach in found:
        print("  %s:%d: %s" % breach)
    return 0


def main(arguments):
    if arguments == ["--self-test"]:
        return self_test()
    if len(arguments) != 1:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        print("usage: exception_rule.py SOURCE_ROOT | --self-test", file=sys.stderr)
        return 2
    breaches = check(arguments[0])
    for breach in breaches:
        print("%s:%d: %s" % breach)
    if breaches:
        print("exception rule: %d breach(es): every procedure that Windows calls is declared noexcept, catches "
              "what it throws and is handed over through %s" % (len(breaches), HELPERS))
        return 1
    print("exception rule: kept in the Windows sources of %s" % ", ".join(name for name, *_ in LIBRARIES))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
