#!/usr/bin/python3
"""Prints the test methods of a unittest class in a script, one per line, in the script's order:
the `test_` methods it defines and those of its bases defined in the same script.

    list_test_methods.py SCRIPT CLASS

The script is read, not run (CMake runs this at configure time, where the script's imports need
not be importable). Exits with 1, naming the class, when the script has no such class or the class
has no test method."""

import ast
import sys


def test_methods(tree, name, seen=()):
    classes = {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}
    if name not in classes or name in seen:
        return []
    cls = classes[name]
    methods = []
    for base in cls.bases:
        if isinstance(base, ast.Name):
            methods += [m for m in test_methods(tree, base.id, seen + (name,)) if m not in methods]
    for node in cls.body:
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)) and node.name.startswith("test_"):
            if node.name not in methods:
                methods.append(node.name)
    return methods


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    script, name = argv[1], argv[2]
    with open(script, encoding="utf-8") as source:
        tree = ast.parse(source.read(), filename=script)
    methods = test_methods(tree, name)
    if not methods:
        print(f"{script}: no class {name} with test_ methods", file=sys.stderr)
        return 1
    print("\n".join(methods))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
