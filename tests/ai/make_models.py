#!/usr/bin/python3
"""Writes the small stand-in ONNX models the AI tests run, into one folder.

They prove wiring and numerics, not quality: each does something simple
whose result a test can state without running the code under test.
Usage: make_models.py OUTPUT_FOLDER
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 13
FLOAT = TensorProto.FLOAT


def save(folder, relative, graph, opset=OPSET):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", opset)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    path = os.path.join(folder, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    onnx.save(model, path)


def value(name, elem, shape):
    return helper.make_tensor_value_info(name, elem, shape)


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def identity(folder):
    graph = helper.make_graph(
        [helper.make_node("Identity", ["input"], ["output"])], "identity",
        [value("input", FLOAT, [1, 3, "h", "w"])], [value("output", FLOAT, [1, 3, "h", "w"])])
    save(folder, "identity.onnx", graph)
    # The linear noise-removal network's place in the models folder.
    save(folder, "rawdenoise-nind/model_linear.onnx", graph)


def cast_input(folder, name, elem):
    graph = helper.make_graph(
        [helper.make_node("Cast", ["input"], ["output"], to=FLOAT)], name,
        [value("input", elem, ["n"])], [value("output", FLOAT, ["n"])])
    save(folder, name + ".onnx", graph)


def two_outputs(folder):
    # Two outputs of other element types: an int64 copy and a float16 copy.
    graph = helper.make_graph(
        [helper.make_node("Cast", ["input"], ["as_int"], to=TensorProto.INT64),
         helper.make_node("Cast", ["input"], ["as_half"], to=TensorProto.FLOAT16)], "two_outputs",
        [value("input", FLOAT, ["n"])],
        [value("as_int", TensorProto.INT64, ["n"]), value("as_half", TensorProto.FLOAT16, ["n"])])
    save(folder, "two_outputs.onnx", graph)


def upscale_nearest(folder, relative):
    # {1,3,T,T} -> {1,3,2T,2T}, each pixel repeated 2 x 2.
    graph = helper.make_graph(
        [helper.make_node("Resize", ["input", "", "scales"], ["output"], mode="nearest",
                          coordinate_transformation_mode="asymmetric", nearest_mode="floor")],
        "upscale", [value("input", FLOAT, [1, 3, "h", "w"])], [value("output", FLOAT, [1, 3, "H", "W"])],
        initializer=[const("scales", np.array([1, 1, 2, 2], dtype=np.float32))])
    save(folder, relative, graph)


def bayer_nearest(folder):
    # {1,4,512,512} -> {1,3,1024,1024}: red from plane 0, green the mean of
    # planes 1 and 2, blue from plane 3, each repeated 2 x 2.
    nodes = [
        helper.make_node("Split", ["input", "split"], ["r", "g1", "g2", "b"], axis=1),
        helper.make_node("Add", ["g1", "g2"], ["gsum"]),
        helper.make_node("Mul", ["gsum", "half"], ["g"]),
        helper.make_node("Concat", ["r", "g", "b"], ["rgb"], axis=1),
        helper.make_node("Resize", ["rgb", "", "scales"], ["output"], mode="nearest",
                         coordinate_transformation_mode="asymmetric", nearest_mode="floor"),
    ]
    graph = helper.make_graph(
        nodes, "bayer", [value("input", FLOAT, [1, 4, 512, 512])], [value("output", FLOAT, [1, 3, 1024, 1024])],
        initializer=[const("split", np.array([1, 1, 1, 1], dtype=np.int64)),
                     const("half", np.array(0.5, dtype=np.float32)),
                     const("scales", np.array([1, 1, 2, 2], dtype=np.float32))])
    save(folder, "rawdenoise-nind/model_bayer.onnx", graph)


def wrong_size(folder):
    # Whatever comes in, 12 values come out.
    graph = helper.make_graph(
        [helper.make_node("Constant", [], ["output"], value=const("twelve", np.zeros([1, 3, 2, 2], np.float32)))],
        "wrong_size", [value("input", FLOAT, [1, 3, "h", "w"])], [value("output", FLOAT, [1, 3, 2, 2])])
    save(folder, "wrong_size/rawdenoise-nind/model_linear.onnx", graph)
    save(folder, "wrong_size/upscale-realplksr/model_x2.onnx", graph)
    bayer = helper.make_graph(
        [helper.make_node("Constant", [], ["output"], value=const("twelve", np.zeros([1, 3, 2, 2], np.float32)))],
        "wrong_size_bayer", [value("input", FLOAT, [1, 4, "h", "w"])], [value("output", FLOAT, [1, 3, 2, 2])])
    save(folder, "wrong_size/rawdenoise-nind/model_bayer.onnx", bayer)


def fails_above_512(folder):
    # Identity for tiles up to 512; a larger tile fails at run time (as a
    # network that runs out of memory on big tiles does): the tile is cut to
    # at most 512 x 512 and reshaped back to its own size.
    nodes = [
        helper.make_node("Shape", ["input"], ["shape"]),
        helper.make_node("Slice", ["input", "starts", "ends", "axes"], ["small"]),
        helper.make_node("Reshape", ["small", "shape"], ["output"]),
    ]
    graph = helper.make_graph(
        nodes, "fails_above_512", [value("input", FLOAT, [1, 3, "h", "w"])], [value("output", FLOAT, [1, 3, "h", "w"])],
        initializer=[const("starts", np.array([0, 0], np.int64)), const("ends", np.array([512, 512], np.int64)),
                     const("axes", np.array([2, 3], np.int64))])
    save(folder, "fails_above_512/rawdenoise-nind/model_linear.onnx", graph)


def always_fails(folder):
    # Any tile but 7 x 7 fails at run time.
    graph = helper.make_graph(
        [helper.make_node("Reshape", ["input", "shape"], ["output"])], "always_fails",
        [value("input", FLOAT, [1, 3, "h", "w"])], [value("output", FLOAT, [1, 3, 7, 7])],
        initializer=[const("shape", np.array([1, 3, 7, 7], np.int64))])
    save(folder, "always_fails/rawdenoise-nind/model_linear.onnx", graph)


def lama(folder, relative, mask_first=False, scale=1.0):
    # image * (1 - mask) + 0.5 * mask, with a free "batch" dimension.
    nodes = [
        helper.make_node("Sub", ["one", "mask"], ["keep"]),
        helper.make_node("Mul", ["image", "keep"], ["kept"]),
        helper.make_node("Mul", ["mask", "half"], ["fill"]),
        helper.make_node("Add", ["kept", "fill"], ["filled"]),
        helper.make_node("Mul", ["filled", "scale"], ["output"]),
    ]
    image = value("image", FLOAT, ["batch", 3, 512, 512])
    mask = value("mask", FLOAT, ["batch", 1, 512, 512])
    graph = helper.make_graph(
        nodes, "lama", [mask, image] if mask_first else [image, mask],
        [value("output", FLOAT, ["batch", 3, 512, 512])],
        initializer=[const("one", np.array(1.0, np.float32)), const("half", np.array(0.5, np.float32)),
                     const("scale", np.array(scale, np.float32))])
    save(folder, relative, graph)


def sam(folder):
    # Encoder: the picture's mean spread over a 256 x 64 x 64 embedding.
    graph = helper.make_graph(
        [helper.make_node("ReduceMean", ["image"], ["mean"], keepdims=0),
         helper.make_node("Expand", ["mean", "shape"], ["embedding"])], "sam_encoder",
        [value("image", FLOAT, ["eh", "ew", 3])], [value("embedding", FLOAT, [1, 256, 64, 64])],
        initializer=[const("shape", np.array([1, 256, 64, 64], np.int64))])
    save(folder, "mobilesam/mobile_sam_image_encoder.onnx", graph)
    # Decoders: fixed logits per mask, lowered by the squared distance of
    # the first point from (512, 384), so a point sent elsewhere gives 0.
    for name, planes, scores in (("multi", [-6, 6, -6, -6], [0.2, 0.8, 0.8, 0.5]), ("single", [-6], [0.9])):
        count = len(planes)
        nodes = [
            helper.make_node("Slice", ["point_coords", "starts", "ends"], ["first"]),
            helper.make_node("Sub", ["first", "target"], ["d"]),
            helper.make_node("Mul", ["d", "d"], ["d2"]),
            helper.make_node("ReduceSum", ["d2", "sum_axes"], ["distance"], keepdims=1),
            helper.make_node("Unsqueeze", ["distance", "unsqueeze_axes"], ["distance4"]),
            helper.make_node("Sub", ["logits", "distance4"], ["masks"]),
            helper.make_node("Identity", ["score_values"], ["iou_predictions"]),
        ]
        inputs = [value("image_embeddings", FLOAT, [1, 256, 64, 64]), value("point_coords", FLOAT, [1, "n", 2]),
                  value("point_labels", FLOAT, [1, "n"]), value("mask_input", FLOAT, [1, 1, 256, 256]),
                  value("has_mask_input", FLOAT, [1]), value("orig_im_size", FLOAT, [2])]
        logits = np.array(planes, np.float32).reshape(1, count, 1, 1) * np.ones([1, count, 64, 64], np.float32)
        graph = helper.make_graph(
            nodes, "sam_decoder_" + name, inputs,
            [value("masks", FLOAT, [1, count, 64, 64]), value("iou_predictions", FLOAT, [1, count])],
            initializer=[const("starts", np.array([0, 0, 0], np.int64)), const("ends", np.array([1, 1, 2], np.int64)),
                         const("target", np.array([512, 384], np.float32)),
                         const("sum_axes", np.array([2], np.int64)), const("unsqueeze_axes", np.array([3], np.int64)),
                         const("logits", logits), const("score_values", np.array([scores], np.float32))])
        save(folder, "mobilesam/sam_mask_decoder_%s.onnx" % name, graph)


def cos_matmul(folder):
    # y = cos(x) @ B with B of shape [K, 1].
    k = 5
    graph = helper.make_graph(
        [helper.make_node("Cos", ["x"], ["c"]), helper.make_node("MatMul", ["c", "B"], ["y"])], "cos_matmul",
        [value("x", FLOAT, [2, k])], [value("y", FLOAT, [2, 1])],
        initializer=[const("B", np.arange(1, k + 1, dtype=np.float32).reshape(k, 1) / 7.0)])
    save(folder, "cos_matmul.onnx", graph)


def sky(folder):
    # Logits a * (B - R) at the sky network's size.
    nodes = [
        helper.make_node("Split", ["input", "split"], ["r", "g", "b"], axis=1),
        helper.make_node("Sub", ["b", "r"], ["d"]),
        helper.make_node("Mul", ["d", "a"], ["output"]),
    ]
    graph = helper.make_graph(
        nodes, "sky", [value("input", FLOAT, [1, 3, 320, 320])], [value("output", FLOAT, [1, 1, 320, 320])],
        initializer=[const("split", np.array([1, 1, 1], np.int64)), const("a", np.array(8.0, np.float32))])
    save(folder, "skyseg/skyseg.onnx", graph)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    identity(folder)
    cast_input(folder, "half_input", TensorProto.FLOAT16)
    cast_input(folder, "int64_input", TensorProto.INT64)
    two_outputs(folder)
    upscale_nearest(folder, "upscale-realplksr/model_x2.onnx")
    bayer_nearest(folder)
    wrong_size(folder)
    fails_above_512(folder)
    always_fails(folder)
    cos_matmul(folder)
    sam(folder)
    lama(folder, "lama/lama_fp32.onnx")
    lama(folder, "lama_mask_first/lama/lama_fp32.onnx", mask_first=True)
    lama(folder, "lama_255/lama/lama_fp32.onnx", scale=255.0)
    sky(folder)
    with open(os.path.join(folder, "corrupt.onnx"), "wb") as out:
        out.write(b"\x08\x07\x12\x04this is not a model")


if __name__ == "__main__":
    main()
