#!/usr/bin/env python3
"""Groups C++ files into batches that compile as one translation unit each.

Usage: unity_batches.py ROOT SIZE FILE...   (FILE relative to ROOT)
Prints one batch a line, its files separated by ','. A file that must compile
on its own (it defines a macro, or reads a header inside a namespace) gets a
batch of its own.

Two files go into one batch only when no name either defines for itself
(what an unnamed namespace or `static` holds, what a `using` alias names)
is defined by the other: in one translation unit the two would clash. The
same alias written the same way in both is no clash: it names one type. The
names are read from the layout of the sources (declarations of a namespace
start at the first column), which is enough to keep such files apart; a
clash this misses fails to compile and shows which two files to look at.
"""

import re
import sys

IDENTIFIER = re.compile(r"[A-Za-z_]\w*")
DEFINE = re.compile(r"#\s*define\s")
# Macros such as TEST(...) name no entity of their own.
MACRO = re.compile(r"^[A-Z][A-Z0-9_]*$")
KEYWORDS = {
    "const", "constexpr", "static", "inline", "struct", "class", "enum", "union", "using",
    "typename", "template", "void", "auto", "return", "operator", "extern", "thread_local",
    "unsigned", "signed", "int", "long", "short", "char", "bool", "double", "float",
    "volatile", "mutable", "noexcept", "override", "final", "virtual", "explicit", "friend",
    "namespace", "if", "for", "while", "switch", "case", "default", "else", "do", "sizeof",
}


def declared_name(line):
    """The name a declaration that starts on this line gives, or None."""
    text = line.split("//", 1)[0].strip()
    if not text or text.startswith(("}", "{", "#", "/*", "*", "template", "namespace", "public", "private",
                                     "protected", "extern \"C\"")):
        return None
    m = re.match(r"(?:enum\s+class|enum|struct|class|union)\s+([A-Za-z_]\w*)", text)
    if m:
        return m.group(1)
    m = re.match(r"using\s+([A-Za-z_]\w*)\s*=", text)
    if m:
        return m.group(1)
    if text.startswith("using"):
        return None
    # The identifier just before the first '(', '=', '{', ';' or '[' outside
    # template brackets is the declarator's name.
    depth = 0
    for i, ch in enumerate(text):
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth = max(0, depth - 1)
        elif depth == 0 and ch in "(={;[":
            before = text[:i].rstrip()
            if "operator" in before.split()[-1:] or before.endswith("operator"):
                return None
            names = IDENTIFIER.findall(before)
            if not names:
                return None
            name = names[-1]
            if name in KEYWORDS or MACRO.match(name):
                return None
            return name
    return None


def file_names(path):
    """Names a file keeps to itself, tracking unnamed namespaces by braces."""
    try:
        text = open(path, encoding="utf-8", errors="replace").read()
    except OSError:
        return {}, True
    # Each name, with the type it aliases where it is a `using` alias.
    names = {}
    alone = False
    # The open scopes: "anon" and "named" namespaces, and other "block"s.
    stack = []
    for line in text.splitlines():
        stripped = line.strip()
        if DEFINE.match(stripped):
            # A macro would reach the files after it, and the names it makes
            # by pasting cannot be read here.
            alone = True
            continue
        if stripped.startswith("#include") and any(stack):
            alone = True
        if stripped.startswith("#") or stripped.startswith("//"):
            continue
        at_namespace_level = all(kind in ("anon", "named") for kind in stack)
        in_anon = "anon" in stack
        if at_namespace_level and line[:1] not in (" ", "\t", "}", "") and (in_anon or line.startswith("static ")):
            name = declared_name(line)
            if name == "PrintTo":
                # The test framework's printers are overloads, each for the
                # type it prints: two for different types are no clash.
                params = re.search(r"\((.*)\)", stripped)
                name += "(" + " ".join((params.group(1) if params else "").split()) + ")"
            if name:
                alias = re.match(r"using\s+\w+\s*=\s*(.*;)\s*$", stripped.split("//", 1)[0].strip())
                names[name] = " ".join(alias.group(1).split()) if alias else None
        # Strings go first: a "//" inside one starts no comment.
        code = re.sub(r'"(?:\\.|[^"\\])*"', '""', line)
        code = re.sub(r"'(?:\\.|[^'\\])*'", "''", code).split("//", 1)[0]
        for token in re.finditer(r"namespace(\s+[\w:]+)?\s*\{|[{}]", code):
            t = token.group(0)
            if t == "{":
                stack.append("block")
            elif t == "}":
                if stack:
                    stack.pop()
            else:
                stack.append("named" if token.group(1) else "anon")
    return names, alone


def clash(ours, theirs):
    """Whether two sets of file-local names cannot share a translation unit."""
    return any(ours[name] is None or theirs[name] is None or ours[name] != theirs[name]
               for name in ours.keys() & theirs.keys())


def main():
    root, size = sys.argv[1], int(sys.argv[2])
    files = sys.argv[3:]
    batches = []  # [files, names]
    for relative in files:
        names, alone = file_names(root + "/" + relative)
        if alone:
            batches.append([[relative], None])
            continue
        for batch in batches:
            if batch[1] is None or len(batch[0]) >= size or clash(batch[1], names):
                continue
            batch[0].append(relative)
            batch[1].update(names)
            break
        else:
            batches.append([[relative], dict(names)])
    # A file left alone only for want of room joins a batch it does not
    # clash with, even a full one: one more file in a batch costs far less
    # than a translation unit of its own.
    for single in [b for b in batches if b[1] is not None and len(b[0]) == 1]:
        for batch in batches:
            if batch is single or batch[1] is None or len(batch[0]) >= 2 * size or clash(batch[1], single[1]):
                continue
            batch[0] += single[0]
            batch[1].update(single[1])
            single[0] = []
            break
    for files_, _ in batches:
        if files_:
            print(",".join(files_))

if __name__ == "__main__":
    main()
