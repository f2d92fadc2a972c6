#!/usr/bin/python3
"""Compares an ONNX model with its rewritten copy as python3-onnx reads them.

Prints the rewritten graph's nodes (name and op type, one a line) and exits
with 0 when everything but the node list is the same, else 1 with a reason.
Usage: compare_rewrite.py ORIGINAL REWRITTEN
"""
import sys

import onnx


def main():
    original = onnx.load(sys.argv[1])
    rewritten = onnx.load(sys.argv[2])
    onnx.checker.check_model(rewritten)
    for node in rewritten.graph.node:
        print(node.name + " " + node.op_type)
    a, b = onnx.ModelProto(), onnx.ModelProto()
    a.CopyFrom(original)
    b.CopyFrom(rewritten)
    del a.graph.node[:]
    del b.graph.node[:]
    if a.SerializeToString() != b.SerializeToString():
        print("the models differ beyond their nodes")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
