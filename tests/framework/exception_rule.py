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
    pointer variable) or the address of a pointer variable to a C function
    (every Windows and C run-time function), to a function or a constructor
    of the C++ library (std::bit_cast<LONG_PTR>(&Proc), a std::span over a
    pointer variable) or through a pointer to a function;
  - store one anywhere but in a variable or a field that the program itself
    declares (`wc.lpfnWndProc = ...`, any field of a Windows structure);
  - declare a field of function pointer type in a union, or in a structure
    declared inside a union (its other members would read the pointer as
    another type);
  - initialise a structure of a system header with one (`WNDCLASSEXW wc =
    {..., Proc}`, designated initialisers too);
  - convert a function pointer to another type, or a value to a function
    pointer type, with a cast of any kind (reinterpret_cast, C-style, to an
    integer for SetWindowLongPtrW): only the result of GetProcAddress may be
    cast to the type of the function it names;
  - convert the address of a function pointer to another pointer type (to
    copy the pointer's bytes somewhere).

So a function pointer reaches Windows only through a helper, whose
parameter types the compiler holds to noexcept, but for one way that these
rules do not see: a function pointer inside an array, or inside a structure
or class that is not declared in a union (the program's own or the C++
library's: std::array, std::pair), whose bytes are then read as another
type as a whole (memcpy of the structure, std::bit_cast of the structure or
the array, a reinterpret_cast of the structure's address).

Besides, in the 32-bit program every function of the program with the
stdcall convention (CALLBACK, WINAPI, APIENTRY, __stdcall: the convention of
every procedure that Windows calls) whose address is taken, other than to
call it, must be noexcept, and in its body nothing that may throw (a throw,
new, a call of a function or a constructor that is not noexcept and not a C
function, a call through a pointer) may stand outside the try block of a try
statement with catch (...). This holds a procedure however it is handed
over, the way above included, but only as the 32-bit program is compiled and
only if the procedure has the stdcall convention (which 32-bit Windows needs
to call it right): a procedure without it that is handed over the way above
is caught by nothing here. A source that does not compile for Windows is a
failure too. Each breach is named with file and line and what it is.

The check fails too, naming the cause, when it could not read a library: no
source matches the library's file patterns (a folder renamed), clang-query
cannot be run or ends with a status other than 0 or by a signal, it did not
run each of its matchers (one that does not load: "Matcher not found"), or
it printed anything that is neither a match of a known binding nor its
count nor, on standard error, a compile error and what clang prints with it
("Failed to build AST", an unknown target).

    exception_rule.py SOURCE_ROOT    check the program's sources
    exception_rule.py --self-test    show that each kind of breach is found, and
                                     that each way of not reading the sources
                                     fails naming its cause

Needs clang and clang-query (Debian: clang, clang-tools) and the mingw-w64
cross compilers, whose C++ library headers it reads. Test code is not
checked: it is not shipped. Of the test programs only the patch core's are
built for 32-bit Windows too, and they hand Windows no procedure; the window
tests, whose callbacks (enumerations, timers, a subclass that counts
messages) do no work that throws but for lack of memory, are built for
64-bit Windows only.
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
let handed expr(anyOf(hasType(fnptr), hasType(pointerType(pointee(fnptr)))), unless(nullPointerConstant()))
let catchall compoundStmt(hasParent(cxxTryStmt(has(cxxCatchStmt(isCatchAll())))))
let throwing expr(anyOf(cxxThrowExpr(), cxxNewExpr(), callExpr(unless(callee(functionDecl(anyOf(isNoThrow(), isExternC()))))), cxxConstructExpr(unless(hasDeclaration(cxxConstructorDecl(isNoThrow()))))), unless(hasAncestor(catchall)))
m callExpr(ours, callee(expr(ignoringParenImpCasts(declRefExpr().bind("callee")))))
enable output dump
m declRefExpr(ours, to(functionDecl(ours))).bind("reference")
disable output dump
m declRefExpr(ours, to(functionDecl(ours, hasAnyBody(forEachDescendant(throwing.bind("throws")))))).bind("body")
m callExpr(ours, unless(callee(functionDecl(unless(anyOf(isExternC(), isExpansionInSystemHeader()))))), hasAnyArgument(expr(handed).bind("argument"))).bind("at")
m cxxConstructExpr(ours, hasDeclaration(cxxConstructorDecl(isExpansionInSystemHeader())), hasAnyArgument(expr(handed).bind("argument")))
m fieldDecl(ours, hasType(fnptr), hasAncestor(recordDecl(isUnion()))).bind("union")
m binaryOperator(ours, isAssignmentOperator(), hasLHS(expr(hasType(fnptr), unless(ignoringParenImpCasts(anyOf(declRefExpr(to(varDecl(ours))), memberExpr(member(fieldDecl(ours))))))))).bind("store")
m initListExpr(ours, hasType(hasUnqualifiedDesugaredType(recordType(hasDeclaration(recordDecl(isExpansionInSystemHeader()))))), forEach(expr(hasType(fnptr), unless(nullPointerConstant())).bind("init")))
m explicitCastExpr(ours, anyOf(hasDestinationType(fnptr), hasSourceExpression(expr(hasType(fnptr)))), unless(hasSourceExpression(ignoringParenCasts(callExpr(callee(functionDecl(hasName("GetProcAddress")))))))).bind("cast")
m castExpr(ours, hasSourceExpression(expr(hasType(pointerType(pointee(fnptr))))), unless(hasType(pointerType(pointee(fnptr))))).bind("bytes")
"""

WHAT = {
    "taken": "the address of a procedure with Windows' calling convention is taken, but it is not noexcept",
    "body": "may throw outside a try block with catch (...) in a procedure with Windows' calling convention",
    "argument": "a function pointer or its address handed to a C function, to the C++ library or through a "
                "function pointer",
    "union": "a function pointer kept in a union, whose other members read it as another type",
    "store": "a function pointer stored outside the program's own variables and fields",
    "init": "a Windows structure initialised with a function pointer",
    "cast": "a cast to or from a function pointer",
    "bytes": "the address of a function pointer converted to another pointer type",
}

MATCH_RE = re.compile(r"^Match #\d+:$")
COUNT_RE = re.compile(r"^(\d+) match(?:es)?\.$")
NOTE_RE = re.compile(r'^(.+?):(\d+):(\d+): note: "(\w+)" binds here$')
MACRO_RE = re.compile(r"^(.+?):(\d+):(\d+): note: expanded from macro '\w+'$")
# The line under a note's source line that marks the node: a caret, tildes.
CARET_RE = re.compile(r"^ *[~^][~^ ]*$")
BINDING_RE = re.compile(r'^Binding for "(\w+)":$')
# The names that the matchers bind.
BINDINGS = {"callee", "reference", "throws", "at"} | set(WHAT) - {"taken"}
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


def query(root, work, target, library, sources, clang_query, matchers, count):
    """clang-query over one library built for one target: (breaches,
    problems). A problem is a reason why the library was not checked."""
    triple, compiler, target_defines = target
    name, _, _, defines = library
    unit = f"{name} ({triple})"
    source = os.path.join(work, f"{name}-{triple}.cpp")
    with open(source, "w", encoding="utf-8") as out:
        out.writelines(f'#include "{path}"\n' for path in sources)
    flags = [f"--target={triple}", "-std=c++20", "-nostdinc++", "-w", f"-I{root}"]
    flags += [f"-isystem{folder}" for folder in library_headers(compiler)]
    flags += [f"-D{d}" for d in target_defines + defines]
    try:
        result = subprocess.run(clang_query + ["-f", matchers, source, "--"] + flags, capture_output=True,
                                text=True, check=False)
    except OSError as error:
        return [], [f"{unit}: cannot run {' '.join(clang_query)} ({error})"]
    breaches, problems = read_output(root, result.stdout, result.stderr, unit, count)
    if result.returncode < 0:
        problems.append(f"{unit}: clang-query was ended by signal {-result.returncode}")
    elif result.returncode != 0:
        problems.append(f"{unit}: clang-query ended with status {result.returncode}")
    return breaches, problems


def matcher_count(matchers):
    """The number of matchers (`m` commands) in the text `matchers`."""
    return sum(1 for line in matchers.splitlines() if line.startswith("m "))


def relative_to(root, path):
    path = os.path.normpath(path)
    return os.path.relpath(path, root) if path.startswith(root + os.sep) else None


def read_output(root, stdout, stderr, unit, matchers):
    """The breaches that clang-query's output names, (file, line, what), and
    the problems in it: every line of its standard output must belong to a
    match (a note that a known binding binds here, with the source line and
    the caret line under it, or a binding's dump), be a matcher's count of
    matches (which must equal the matches before it), or be empty, and there
    must be one count per matcher. Its standard error must be empty but for
    compile errors: then what clang prints with them (notes, source lines,
    the files that included the source) is taken as part of them."""
    found, problems, unknown = [], [], []
    matches, current, since_count, counts, after_note = [], None, 0, 0, False
    lines = stdout.splitlines()
    at = 0
    while at < len(lines):
        line = lines[at]
        at += 1
        follows_note, after_note = after_note, False
        if not line.strip():
            continue
        if MATCH_RE.match(line):
            current = {}
            matches.append(current)
            since_count += 1
            continue
        count = COUNT_RE.match(line)
        if count:
            if int(count.group(1)) != since_count:
                problems.append(f"{unit}: clang-query counted {count.group(1)} matches of a matcher and showed "
                                f"{since_count}")
            since_count, current = 0, None
            counts += 1
            continue
        note = NOTE_RE.match(line)
        known = note and current is not None and note.group(4) in BINDINGS
        # A binding in a macro's argument or body: the macros it was
        # expanded from follow the note, each with its source lines.
        if known or (follows_note and MACRO_RE.match(line)):
            if at + 1 >= len(lines) or not CARET_RE.match(lines[at + 1]):
                unknown.append(line + " (without its source line)")
                continue
            if known:
                current.setdefault(note.group(4), (note.group(1), int(note.group(2)), int(note.group(3))))
            at += 2
            after_note = True
            continue
        binding = BINDING_RE.match(line)
        if binding and current is not None and binding.group(1) in BINDINGS and at < len(lines) \
                and lines[at].startswith("DeclRefExpr "):
            current[binding.group(1) + " type"] = lines[at]
            at += 1
            continue
        unknown.append(line)
    if counts != matchers:
        problems.append(f"{unit}: clang-query ran {counts} of the {matchers} matchers")
    errors = [ERROR_RE.match(line) for line in stderr.splitlines()]
    for error in filter(None, errors):
        path = relative_to(root, error.group(1)) or error.group(1)
        found.append((path, int(error.group(2)), f"does not compile for Windows, {unit}: {error.group(4)}"))
    if not any(errors):
        unknown += [line for line in stderr.splitlines() if line.strip()]
    if unknown:
        more = f" (and {len(unknown) - 1} more lines)" if len(unknown) > 1 else ""
        problems.append(f"{unit}: clang-query printed what is neither a match nor a known note: "
                        f"{unknown[0]!r}{more}")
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
        if types is None:
            problems.append(f"{unit}: no type in clang-query's dump of a function's name: "
                            f"{match.get('reference type', 'none')!r}")
            continue
        if "stdcall" not in (types.group(2) or types.group(1)):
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
    return found, problems


def check(root, clang_query=("clang-query",), matchers=MATCHERS, libraries=LIBRARIES, targets=TARGETS):
    """The breaches in the Windows sources under `root` and the problems that
    kept the check from reading them (a library without sources, clang-query's
    failures and any output of it that is not understood): (breaches,
    problems), each sorted. `clang_query` is the command that runs
    clang-query; the self-test changes it and the other arguments."""
    root = os.path.normpath(os.path.abspath(root))
    clang_query = list(clang_query)
    for program in ("clang", clang_query[0]):
        if shutil.which(program) is None:
            raise SystemExit(f"exception rule: {program} is missing (Debian: clang, clang-tools)")
    problems, jobs = [], []
    for library in libraries:
        name, patterns, excluded, _ = library
        sources = sources_of(root, patterns, excluded)
        if not sources:
            problems.append(f"{name}: no source matches {' '.join(patterns)} in {root}")
        jobs += [(target, library, sources) for target in targets if sources]
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "matchers"), "w", encoding="utf-8") as out:
            out.write(matchers)
        with ThreadPoolExecutor(max_workers=2) as pool:
            results = list(pool.map(lambda job: query(root, work, *job, clang_query, os.path.join(work, "matchers"),
                                                      matcher_count(matchers)), jobs))
    for _, found in results:
        problems += found
    return sorted(set(b for breaches, _ in results for b in breaches)), sorted(set(problems))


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
    # A procedure's bits taken by the C++ library or a union: std::bit_cast
    # to the integer of SetWindowLongPtrW, a byte view of a pointer
    # variable, a union's member, one inside a structure of a union.
    "framework/win32/bad_bits.cpp": ("""\
#include <bit>
#include <span>
LRESULT CALLBACK Punned(HWND, UINT, WPARAM, LPARAM) noexcept { return 0; }
union Pun { WNDPROC procedure; LONG_PTR bits; };
union Nested { struct { WNDPROC inner; } named; LONG_PTR bits; };
void HandBits(HWND h) {
  SetWindowLongPtrW(h, GWLP_WNDPROC, std::bit_cast<LONG_PTR>(&Punned));
  WNDPROC p = Punned;
  Pun pun;
  pun.procedure = p;
  SetWindowLongPtrW(h, GWLP_WNDPROC, pun.bits);
  auto bytes = std::as_bytes(std::span<const WNDPROC>(&p, 1));
  (void)bytes;
}
""", [(4, "union"), (5, "union"), (7, "argument"), (12, "argument")]),
    # What the rules do not see: a procedure's bits read through a
    # structure or an array that holds its pointer.
    "framework/win32/unseen_bits.cpp": ("""\
#include <array>
#include <bit>
#include <cstring>
LRESULT CALLBACK Unseen(HWND, UINT, WPARAM, LPARAM) noexcept { return 0; }
struct Holder { WNDPROC procedure; };
void HandUnseen(HWND h) {
  Holder holder{Unseen};
  LONG_PTR bits;
  std::memcpy(&bits, &holder, sizeof bits);
  SetWindowLongPtrW(h, GWLP_WNDPROC, bits);
  SetWindowLongPtrW(h, GWLP_WNDPROC, std::bit_cast<LONG_PTR>(holder));
  SetWindowLongPtrW(h, GWLP_WNDPROC, *reinterpret_cast<LONG_PTR*>(&holder));
  WNDPROC array[1] = {Unseen};
  SetWindowLongPtrW(h, GWLP_WNDPROC, std::bit_cast<LONG_PTR>(array));
  std::array<WNDPROC, 1> library{Unseen};
  SetWindowLongPtrW(h, GWLP_WNDPROC, std::bit_cast<LONG_PTR>(library));
}
""", []),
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


# The ways the check could pass without having read the sources, each made
# once over a small library that keeps the rule: (name, change, the problem
# that must be named). A change is one of: "clang-query", a shell script run
# in its place ($REAL is the real one); "add", a line added to the matchers;
# "drop", a line taken out of them; "patterns", the library's file
# patterns; "triple", clang's target.
PROBE_LIBRARY = ("probe", ("probe/*.cpp",), (), ())
PROBE_SOURCE = PROLOGUE + """\
LRESULT CALLBACK Probe(HWND, UINT, WPARAM, LPARAM) noexcept { return 0; }
void RegisterProbe(WNDCLASSEXW& c) { SetWindowProcedure(c, Probe); }
"""
LAST_COUNT_DROPPED = r"""awk '{ line[NR] = $0 } /^[0-9]+ match(es)?\.$/ { last = NR }
  END { for (i = 1; i <= NR; i++) if (i != last) print line[i] }'"""
UNREAD = (
    ("nothing changed", {}, None),
    ("clang-query crashes", {"clang-query": '"$REAL" "$@"; kill -SEGV $$'}, "clang-query was ended by signal 11"),
    ("clang-query fails", {"clang-query": '"$REAL" "$@"; exit 3'}, "clang-query ended with status 3"),
    ("no syntax tree", {"clang-query": '"$REAL" "$@"; echo "Failed to build AST" >&2'},
     "neither a match nor a known note: 'Failed to build AST'"),
    ("a matcher's count missing", {"clang-query": '"$REAL" "$@" | ' + LAST_COUNT_DROPPED},
     "clang-query ran %d of the %d matchers" % (matcher_count(MATCHERS) - 1, matcher_count(MATCHERS))),
    ("a match not shown", {"clang-query": '"$REAL" "$@" | sed "0,/^Match #2:$/{//d}"'},
     "matches of a matcher and showed"),
    ("a matcher that does not load", {"add": "m noSuchMatcher()"}, "Matcher not found: noSuchMatcher"),
    ("an unknown binding", {"add": 'm functionDecl(hasName("Probe")).bind("unknown")'},
     'note: "unknown" binds here'),
    ("no dump of a function's type", {"drop": "enable output dump"}, "no type in clang-query's dump"),
    ("an unknown target", {"triple": "bogus-unknown-target"}, "unknown target triple 'bogus-unknown-target'"),
    ("a folder renamed", {"patterns": ("renamed/*.cpp",)}, "probe: no source matches renamed/*.cpp"),
)


def unread_case(root, work, index, change):
    """check() over the probe library of `root` with `change` made:
    (breaches, problems)."""
    clang_query, matchers = ("clang-query",), MATCHERS
    if "clang-query" in change:
        script_path = os.path.join(work, f"clang-query-{index}")
        clang_query = ("/bin/sh", script_path)
        with open(script_path, "w", encoding="utf-8") as script:
            script.write(f"#!/bin/sh\nREAL='{shutil.which('clang-query')}'\n{change['clang-query']}\n")
    if "add" in change:
        matchers += change["add"] + "\n"
    if "drop" in change:
        matchers = matchers.replace(change["drop"] + "\n", "")
    name, patterns, excluded, defines = PROBE_LIBRARY
    library = (name, change.get("patterns", patterns), excluded, defines)
    triple, compiler, defines = TARGETS[-1]
    target = (change.get("triple", triple), compiler, defines)
    return check(root, clang_query, matchers, (library,), (target,))


def self_test_unread():
    """Each way of UNREAD must name its problem, and the probe without a
    change must keep the rule: 0, or 1 with what went wrong."""
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, os.path.dirname(HELPERS)))
        shutil.copy(os.path.join(here, "..", "..", HELPERS), os.path.join(root, HELPERS))
        os.makedirs(os.path.join(root, "probe"))
        with open(os.path.join(root, "probe", "probe.cpp"), "w", encoding="utf-8") as source:
            source.write(PROBE_SOURCE)
        with ThreadPoolExecutor(max_workers=2) as pool:
            results = list(pool.map(lambda case: unread_case(root, root, case[0], case[1][1]), enumerate(UNREAD)))
    failed = 0
    for (name, _, expected), (breaches, problems) in zip(UNREAD, results):
        said = "; ".join(problems + ["%s:%d: %s" % breach for breach in breaches]) or "kept"
        if expected is None:
            right = not problems and not breaches
        else:
            right = any(expected in problem for problem in problems)
        if not right:
            failed += 1
            print(f"  {name}: expected {expected or 'kept'!r}, got: {said}")
        else:
            print(f"  {name}: {said}")
    return failed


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
        found, problems = check(root)
    kinds = {"compile": "does not compile"}
    kinds.update(WHAT)
    named = set()
    for relative, line, what in found:
        kind = next((k for k, text in kinds.items() if what.startswith(text)), "?")
        named.add((relative.replace(os.sep, "/"), line, kind))
    missing, extra = sorted(expected - named), sorted(named - expected)
    status = 0
    if missing or extra or problems:
        print("exception rule self-test: breaches not found:", missing)
        print("named where none was planted:", extra)
        print("sources not read:", problems)
        status = 1
    else:
        print("exception rule self-test: all %d planted breaches found, nothing else" % len(expected))
    for breach in found:
        print("  %s:%d: %s" % breach)
    print("exception rule self-test: each way of passing without reading the sources must name its cause")
    if self_test_unread():
        status = 1
    return status


def main(arguments):
    if arguments == ["--self-test"]:
        return self_test()
    if len(arguments) != 1:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        print("usage: exception_rule.py SOURCE_ROOT | --self-test", file=sys.stderr)
        return 2
    breaches, problems = check(arguments[0])
    for breach in breaches:
        print("%s:%d: %s" % breach)
    for problem in problems:
        print(f"exception rule: not checked: {problem}")
    if breaches:
        print("exception rule: %d breach(es): every procedure that Windows calls is declared noexcept, catches "
              "what it throws and is handed over through %s" % (len(breaches), HELPERS))
    if breaches or problems:
        return 1
    print("exception rule: kept in the Windows sources of %s" % ", ".join(name for name, *_ in LIBRARIES))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
