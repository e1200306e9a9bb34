#!/usr/bin/python3
"""Writes tiny compiled speech programs (.mlmodelc folders: model.mil and
weights/weight.bin in the exact formats) and what an independent numpy
reference computes for them.

    mil_fixtures.py OUT            op cases, the tiny speech packages
    mil_fixtures.py --encoder OUT [LAYERS [WEIGHTS]]
                                   an encoder of the real shapes, random
                                   weights (for benchmarks only); fewer
                                   layers than the real 24 for profiling;
                                   WEIGHTS mixed (the default), int8 or half
    mil_fixtures.py --package OUT [LAYERS [WEIGHTS]]
                                   a whole speech package of the real
                                   shapes around that encoder (benchmarks),
                                   its weights int8 (the default, as the
                                   recommended package stores them), mixed
                                   or half

Each op case is a folder with model.mil, weights/weight.bin and io.json +
io.bin: the inputs the program is given and the outputs numpy expects.
"""

import json
import math
import os
import struct
import sys

import numpy as np

# ---------------------------------------------------------------- writers

DTYPE_CODES = {"fp16": 1, "fp32": 2, "uint8": 3, "int8": 4, "int16": 6, "uint16": 7, "int4": 8,
               "uint1": 9, "uint2": 10, "uint4": 11, "uint3": 12, "uint6": 13, "int32": 14, "uint32": 15}
SUB_BYTE = {"int4": 4, "uint1": 1, "uint2": 2, "uint4": 4, "uint3": 3, "uint6": 6}


def pack_bits(values, bits):
    """Packs integers into bytes, lowest bits first."""
    values = np.asarray(values, dtype=np.int64).ravel() & ((1 << bits) - 1)
    expanded = ((values[:, None] >> np.arange(bits)) & 1).astype(np.uint8).ravel()
    return np.packbits(expanded, bitorder="little").tobytes()


def raw_bytes(array, dtype):
    if dtype in SUB_BYTE:
        return pack_bits(array, SUB_BYTE[dtype])
    numpy_type = {"fp16": "<f2", "fp32": "<f4", "uint8": "u1", "int8": "i1", "int16": "<i2",
                  "uint16": "<u2", "int32": "<i4", "uint32": "<u4"}[dtype]
    return np.ascontiguousarray(np.asarray(array).astype(numpy_type)).tobytes()


class Blob:
    """Blob storage version 2: a 64-byte header, then per constant a 64-byte
    record (sentinel, type code, size, data offset) and its data, each at a
    64-byte boundary."""

    def __init__(self):
        self.chunks = []
        self.size = 64

    def add(self, array, dtype, code=None, sentinel=0xDEADBEEF):
        data = raw_bytes(array, dtype)
        record_offset = self.size
        data_offset = record_offset + 64
        record = struct.pack("<IIQQQ", sentinel, DTYPE_CODES[dtype] if code is None else code,
                             len(data), data_offset, 0) + bytes(32)
        padded = data + bytes((-len(data)) % 64)
        self.chunks.append(record + padded)
        self.size = data_offset + len(padded)
        return record_offset

    def bytes(self):
        header = struct.pack("<II", len(self.chunks), 2) + bytes(56)
        return header + b"".join(self.chunks)


def type_text(dtype, shape):
    return "tensor<%s, [%s]>" % (dtype, ", ".join(str(int(d)) for d in shape))


def element_text(value, dtype):
    if dtype == "bool":
        return "true" if value else "false"
    if dtype in ("fp16", "fp32"):
        value = float(value)
        if math.isinf(value):
            return "inf" if value > 0 else "-inf"
        # Hexadecimal floats as the compilers print them, decimal now and then.
        return value.hex() if int(abs(value) * 1000) % 2 == 0 else repr(value)
    return str(int(value))


class Program:
    """A program text in either spelling: program(1.0) with
    tensor<string, []>(…) literals, or program(1.3) with short scalars."""

    def __init__(self, short=False):
        self.short = short
        self.lines = []
        self.blob = Blob()
        self.counter = 0
        self.inputs = []

    def fresh(self, stem="v"):
        self.counter += 1
        return "%s_%d" % (stem, self.counter)

    def literal(self, value, dtype):
        array = np.asarray(value)
        if dtype == "string":
            return ('string("%s")' if self.short else 'tensor<string, []>("%s")') % value
        if array.ndim == 0:
            text = element_text(array.item(), dtype)
            return "%s(%s)" % (dtype, text) if self.short else "%s(%s)" % (type_text(dtype, []), text)

        def nested(a):
            if a.ndim == 1:
                return "[" + ", ".join(element_text(v, dtype) for v in a) + "]"
            return "[" + ", ".join(nested(s) for s in a) + "]"
        return "%s(%s)" % (type_text(dtype, array.shape), nested(array))

    def name_attr(self, name):
        return "name = " + self.literal(name, "string")

    def input(self, name, dtype, shape):
        self.inputs.append("%s %s" % (type_text(dtype, shape), name))
        return name

    def value(self, value, dtype, blob=None):
        """A constant's value as the text spells it: a literal, or (blob=True,
        by default past 16 elements) its place in the weight file."""
        array = np.asarray(value)
        if dtype == "string":
            return self.literal(value, "string")
        if blob is None:
            blob = array.size > 16
        if not blob:
            return self.literal(array, dtype)
        offset = self.blob.add(array, dtype)
        return "%s(BLOBFILE(path = %s, offset = %s))" % (
            type_text(dtype, array.shape), self.literal("@model_path/weights/weight.bin", "string"),
            self.literal(offset, "uint64"))

    def const(self, value, dtype, blob=None, name=None):
        """A constant, in the text or (blob=True) in the weight file."""
        name = name or self.fresh("c")
        shape = [] if dtype == "string" else np.asarray(value).shape
        self.lines.append("%s %s = const()[%s, val = %s];" % (type_text(dtype, shape), name, self.name_attr(name),
                                                               self.value(value, dtype, blob)))
        return name

    def constexpr(self, op, inputs, outputs, compiled=True):
        """A compressed constant; `inputs` maps each input to (value, dtype,
        blob). A compiled program spells the inputs as bracketed attributes
        beside the name, in name order, with no arguments in the call; a
        hand-written one (compiled=False) passes constants of their own as
        arguments."""
        if not compiled:
            return self.op(op, {key: self.const(*value) for key, value in inputs.items()}, outputs)
        (name, dtype, shape), = outputs
        attributes = {key: self.value(*value) for key, value in inputs.items()}
        attributes["name"] = self.literal(name, "string")
        text = ", ".join("%s = %s" % (key, attributes[key]) for key in sorted(attributes))
        self.lines.append("%s %s = %s()[%s];" % (type_text(dtype, shape), name, op, text))
        return name

    def op(self, op, args, outputs):
        """outputs: [(name, dtype, shape)]; args: name -> variable or list."""
        def arg_text(v):
            if isinstance(v, (list, tuple)):
                return "(" + ", ".join(v) + ")"
            return v
        parts = ", ".join("%s = %s" % (k, arg_text(v)) for k, v in args.items())
        outs = ", ".join("%s %s" % (type_text(d, s), n) for n, d, s in outputs)
        if len(outputs) > 1 and self.counter % 2:
            outs = "(" + outs + ")"
        self.lines.append("%s = %s(%s)[%s];" % (outs, op, parts, self.name_attr(outputs[0][0])))
        return outputs[0][0] if len(outputs) == 1 else [o[0] for o in outputs]

    def text(self, outputs):
        head = "program(1.3)" if self.short else "program(1.0)"
        build = ('[buildInfo = dict<string, string>({{"coremlc-version", "3505.4.1"}})]' if self.short else
                 '[buildInfo = dict<tensor<string, []>, tensor<string, []>>({{"coremlc-component-MIL", "3500.14.1"}, {"coremlc-version", "3500.32.1"}})]')
        body = "\n".join("        " + line for line in self.lines)
        return "%s\n%s\n{\n    func main<ios17>(%s) {\n%s\n    } -> (%s);\n}\n" % (
            head, build, ", ".join(self.inputs), body, ", ".join(outputs))

    def write(self, folder, outputs):
        os.makedirs(os.path.join(folder, "weights"), exist_ok=True)
        with open(os.path.join(folder, "model.mil"), "w") as f:
            f.write(self.text(outputs))
        with open(os.path.join(folder, "weights", "weight.bin"), "wb") as f:
            f.write(self.blob.bytes())
        # The compiled description the interpreter never reads (the program
        # text says it all); a package has it, so the fixtures do too.
        with open(os.path.join(folder, "coremldata.bin"), "wb") as f:
            f.write(bytes(64))


def write_values(folder, inputs, outputs, tolerance=1e-4, integer_outputs=None):
    """io.json + io.bin: each tensor's name, type, shape and place; with
    `integer_outputs`, what the program gives when its products of 8-bit
    and 4-bit codes run in integers."""
    entries = {"inputs": [], "outputs": [], "tolerance": tolerance}
    data = bytearray()
    kinds = (("inputs", inputs), ("outputs", outputs))
    if integer_outputs is not None:
        entries["integerOutputs"] = []
        kinds += (("integerOutputs", integer_outputs),)
    for kind, values in kinds:
        for name, array in values:
            array = np.asarray(array)
            floating = array.dtype.kind == "f"
            raw = array.astype("<f4" if floating else "<i4").tobytes()
            entries[kind].append({"name": name, "type": "fp32" if floating else ("bool" if array.dtype == bool else "int32"),
                                  "shape": list(array.shape), "offset": len(data)})
            data += raw
    with open(os.path.join(folder, "io.json"), "w") as f:
        json.dump(entries, f)
    with open(os.path.join(folder, "io.bin"), "wb") as f:
        f.write(bytes(data))


def rounded_activations(values, group, axis=-1):
    """Activations as the integer products see them: rounded to integers
    from -63 to 63 on a scale of their own (the largest magnitude over 63)
    for every block of a group, of at most 256 values, along `axis`."""
    v = np.moveaxis(np.asarray(values, np.float32), axis, -1)
    block = min(group, 256)
    y = v.reshape(v.shape[:-1] + (v.shape[-1] // block, block))
    scale = np.abs(y).max(-1, keepdims=True) / np.float32(63)
    scale[scale == 0] = 1
    q = np.clip(np.round(y * (np.float32(1) / scale)), -63, 63)
    return np.moveaxis((q * scale).reshape(v.shape).astype(np.float64), -1, axis)


def dtype_of(array):
    array = np.asarray(array)
    if array.dtype == bool:
        return "bool"
    return "fp32" if array.dtype.kind == "f" else "int32"


# ---------------------------------------------------------------- op cases

rng = np.random.default_rng(7)


def rand(*shape):
    return rng.standard_normal(shape).astype(np.float32)


CASES = []


def case(name, op, inputs, consts, outputs, tolerance=1e-4, short=None, extra=None, integer=None):
    """One program with one op: `inputs` are the function's inputs,
    `consts` the other arguments (arrays with their type, or lists of
    names), `outputs` the expected results (`integer` those of integer
    products, where they differ)."""
    CASES.append((name, op, inputs, consts, outputs, tolerance, short, extra, integer))


def write_case(root, index, entry):
    name, op, inputs, consts, outputs, tolerance, short, extra, integer = entry
    program = Program(short=bool(index % 2) if short is None else short)
    args = {}
    listed = {n for v in consts.values() if isinstance(v, tuple) and isinstance(v[0], str) and v[0] == "names" for n in v[1]}
    for key, value in inputs.items():
        array = np.asarray(value)
        program.input(key, dtype_of(array), array.shape)
        if key not in listed:
            args[key] = key
    for key, value in consts.items():
        if isinstance(value, tuple) and isinstance(value[0], str) and value[0] == "names":
            args[key] = value[1]
        elif isinstance(value, tuple):
            args[key] = program.const(value[0], value[1], blob=value[2] if len(value) > 2 else None)
        else:
            raise ValueError(key)
    if extra:
        extra(program, args)
    outs = [(o, dtype_of(a), np.asarray(a).shape) for o, a in outputs]
    program.op(op, args, outs)
    folder = os.path.join(root, name)
    program.write(folder, [o for o, _ in outputs])
    write_values(folder, list(inputs.items()), outputs, tolerance, integer)


def i32(values):
    return np.asarray(values, dtype=np.int32)


def scalar(value, dtype):
    return (np.asarray(value), dtype)


def sigmoid(x):
    return 1 / (1 + np.exp(-x))


def elementwise_cases():
    a, b = rand(2, 3, 4), rand(3, 1)
    case("elementwise_add_broadcast", "add", {"x": a, "y": b}, {}, [("z", a + b)])
    case("elementwise_sub_scalar", "sub", {"x": a}, {"y": scalar(1.5, "fp32")}, [("z", a - np.float32(1.5))])
    v, w = rand(4), rand(2, 1, 4)
    case("elementwise_mul_rank", "mul", {"x": v, "y": w}, {}, [("z", v * w)])
    p = np.abs(rand(3, 4)) + 0.5
    case("elementwise_real_div", "real_div", {"x": a[0], "y": p}, {}, [("z", a[0] / p)])
    case("elementwise_pow", "pow", {"x": p}, {"y": scalar(2.5, "fp32")}, [("z", p ** 2.5)], 1e-4)
    case("elementwise_maximum", "maximum", {"x": a, "y": b}, {}, [("z", np.maximum(a, b))])
    ia, ib = i32([[7, -7, 9], [0, 5, -1]]), i32([2, 2, -4])
    case("elementwise_floor_div_int", "floor_div", {"x": ia, "y": ib}, {}, [("z", np.floor_divide(ia, ib))])
    case("elementwise_less", "less", {"x": a, "y": b}, {}, [("z", a < b)])
    case("elementwise_equal_int", "equal", {"x": ia}, {"y": (i32(7), "int32")}, [("z", ia == 7)])
    cond = a > 0
    case("elementwise_select", "select", {"a": a, "b": b}, {"cond": (cond, "bool", False)}, [("z", np.where(cond, a, b))])
    for op, f in [("sqrt", np.sqrt), ("exp", np.exp), ("tanh", np.tanh), ("sigmoid", sigmoid),
                  ("silu", lambda x: x * sigmoid(x)), ("relu", lambda x: np.maximum(x, 0)), ("floor", np.floor),
                  ("abs", np.abs), ("square", np.square)]:
        x = p if op == "sqrt" else a
        case("elementwise_" + op, op, {"x": x}, {}, [("z", f(x.astype(np.float64)).astype(np.float32))])
    case("elementwise_rsqrt_epsilon", "rsqrt", {"x": p}, {"epsilon": scalar(0.25, "fp32")}, [("z", 1 / np.sqrt(p + 0.25))])
    case("elementwise_log_epsilon", "log", {"x": np.abs(a)}, {"epsilon": scalar(2.0 ** -24, "fp32")},
         [("z", np.log(np.abs(a) + 2.0 ** -24))])
    f = np.asarray([[-2.7, -0.5, 0.5, 2.7]], dtype=np.float32)
    case("elementwise_cast_to_int", "cast", {"x": f}, {"dtype": ("int32", "string")}, [("z", np.trunc(f).astype(np.int32))])
    case("elementwise_cast_from_int", "cast", {"x": ia}, {"dtype": ("fp16", "string")}, [("z", ia.astype(np.float32))])
    case("elementwise_logical_and", "logical_and", {}, {"x": (a > 0, "bool", False), "y": (b > 0, "bool", False)},
         [("z", np.logical_and(a > 0, b > 0))])


def normalization_cases():
    big = np.asarray([[1000, 1001, 1002], [-1000, -1001, -1003], [0, 0, 0]], dtype=np.float32)

    def softmax(x, axis):
        x = x.astype(np.float64)
        e = np.exp(x - x.max(axis=axis, keepdims=True))
        return (e / e.sum(axis=axis, keepdims=True)).astype(np.float32)
    case("norm_softmax_large", "softmax", {"x": big}, {"axis": scalar(-1, "int32")}, [("z", softmax(big, -1))])
    x = rand(2, 3, 4)
    case("norm_softmax_axis0", "softmax", {"x": x}, {"axis": scalar(0, "int32")}, [("z", softmax(x, 0))])
    case("norm_reduce_mean_keep", "reduce_mean", {"x": x}, {"axes": (i32([1]), "int32"), "keep_dims": scalar(True, "bool")},
         [("z", x.mean(axis=1, keepdims=True))])
    case("norm_reduce_sum_two_axes", "reduce_sum", {"x": x}, {"axes": (i32([0, 2]), "int32"), "keep_dims": scalar(False, "bool")},
         [("z", x.sum(axis=(0, 2)))])
    case("norm_reduce_max", "reduce_max", {"x": x}, {"axes": (i32([-1]), "int32"), "keep_dims": scalar(False, "bool")},
         [("z", x.max(axis=-1))])
    tie = np.asarray([[1, 3, 3, 0], [5, 5, 5, 5]], dtype=np.float32)
    case("norm_reduce_argmax_tie", "reduce_argmax", {"x": tie}, {"axis": scalar(-1, "int32"), "keep_dims": scalar(True, "bool")},
         [("z", np.argmax(tie, axis=-1).astype(np.int32)[:, None])])
    order = np.argsort(-x, axis=-1, kind="stable")[..., :2]
    case("norm_topk", "topk", {"x": x}, {"k": scalar(2, "int32"), "axis": scalar(-1, "int32"), "ascending": scalar(False, "bool")},
         [("values", np.take_along_axis(x, order, -1)), ("indices", order.astype(np.int32))])

    def layer_norm(x, axes, gamma, beta, eps):
        x = x.astype(np.float64)
        mean = x.mean(axis=axes, keepdims=True)
        var = ((x - mean) ** 2).mean(axis=axes, keepdims=True)
        y = (x - mean) / np.sqrt(var + eps)
        if gamma is not None:
            y = y * gamma
        if beta is not None:
            y = y + beta
        return y.astype(np.float32)
    g, bt = rand(4), rand(4)
    case("norm_layer_norm_last", "layer_norm", {"x": x},
         {"axes": (i32([-1]), "int32"), "gamma": (g, "fp32"), "beta": (bt, "fp32"), "epsilon": scalar(1e-5, "fp32")},
         [("z", layer_norm(x, (-1,), g, bt, 1e-5))])
    g2, b2 = rand(3, 4), rand(3, 4)
    case("norm_layer_norm_two_axes", "layer_norm", {"x": x},
         {"axes": (i32([1, 2]), "int32"), "gamma": (g2, "fp32"), "beta": (b2, "fp32"), "epsilon": scalar(1e-3, "fp32")},
         [("z", layer_norm(x, (1, 2), g2, b2, 1e-3))])
    case("norm_layer_norm_middle_plain", "layer_norm", {"x": x}, {"axes": (i32([1]), "int32"), "epsilon": scalar(1e-5, "fp32")},
         [("z", layer_norm(x, (1,), None, None, 1e-5))])
    # Rows longer than a vector step with a tail, without an offset and
    # without either parameter.
    wide, gw = rand(3, 21) * 3 + 1, rand(21)
    case("norm_layer_norm_wide_scaled", "layer_norm", {"x": wide},
         {"axes": (i32([-1]), "int32"), "gamma": (gw, "fp32"), "epsilon": scalar(1e-5, "fp32")},
         [("z", layer_norm(wide, (-1,), gw, None, 1e-5))])
    case("norm_layer_norm_wide_plain", "layer_norm", {"x": wide}, {"axes": (i32([-1]), "int32"), "epsilon": scalar(1e-5, "fp32")},
         [("z", layer_norm(wide, (-1,), None, None, 1e-5))])
    mean, var, gm, bb = rand(3), np.abs(rand(3)) + 0.1, rand(3), rand(3)
    bn = ((x - mean[None, :, None]) / np.sqrt(var[None, :, None] + 1e-5) * gm[None, :, None] + bb[None, :, None]).astype(np.float32)
    case("norm_batch_norm", "batch_norm", {"x": x},
         {"mean": (mean, "fp32"), "variance": (var, "fp32"), "gamma": (gm, "fp32"), "beta": (bb, "fp32"), "epsilon": scalar(1e-5, "fp32")},
         [("z", bn)])


def conv_reference(x, w, bias, strides, pads, dilations, groups):
    """Direct convolution, 1-D or 2-D; pads: [(before, after)] per axis."""
    x = x.astype(np.float64)
    w = w.astype(np.float64)
    spatial = x.ndim - 2
    if spatial == 1:
        x, w = x[:, :, None, :], w[:, :, None, :]
        strides, dilations, pads = [1] + list(strides), [1] + list(dilations), [(0, 0)] + list(pads)
    n, c, h, wd = x.shape
    co, cig, kh, kw = w.shape
    xp = np.zeros((n, c, h + pads[0][0] + pads[0][1], wd + pads[1][0] + pads[1][1]))
    xp[:, :, pads[0][0]:pads[0][0] + h, pads[1][0]:pads[1][0] + wd] = x
    oh = (xp.shape[2] - (kh - 1) * dilations[0] - 1) // strides[0] + 1
    ow = (xp.shape[3] - (kw - 1) * dilations[1] - 1) // strides[1] + 1
    out = np.zeros((n, co, oh, ow))
    cog = co // groups
    for o in range(co):
        g = o // cog
        for i in range(oh):
            for j in range(ow):
                patch = xp[:, g * cig:(g + 1) * cig,
                           i * strides[0]: i * strides[0] + (kh - 1) * dilations[0] + 1: dilations[0],
                           j * strides[1]: j * strides[1] + (kw - 1) * dilations[1] + 1: dilations[1]]
                out[:, o, i, j] = (patch * w[o]).sum(axis=(1, 2, 3))
    if bias is not None:
        out += bias[None, :, None, None]
    if spatial == 1:
        out = out[:, :, 0, :]
    return out.astype(np.float32)


def same_pads(sizes, kernel, strides, dilations):
    pads = []
    for n, k, s, d in zip(sizes, kernel, strides, dilations):
        out = -(-n // s)
        total = max(0, (out - 1) * s + (k - 1) * d + 1 - n)
        pads.append((total // 2, total - total // 2))
    return pads


def product_cases():
    x, w, bias = rand(2, 3, 5), rand(4, 5), rand(4)
    case("product_linear_bias", "linear", {"x": x}, {"weight": (w, "fp32"), "bias": (bias, "fp32")}, [("z", x @ w.T + bias)])
    case("product_linear_plain", "linear", {"x": x[0, 0]}, {"weight": (w, "fp16")},
         [("z", x[0, 0] @ w.astype(np.float16).astype(np.float32).T)])
    a, b = rand(2, 1, 3, 4), rand(5, 4, 2)
    case("product_matmul_broadcast", "matmul", {"x": a, "y": b}, {"transpose_x": scalar(False, "bool"), "transpose_y": scalar(False, "bool")},
         [("z", np.matmul(a, b))])
    a, b = rand(3, 4, 2), rand(3, 5, 4)
    case("product_matmul_transposed", "matmul", {"x": a, "y": b}, {"transpose_x": scalar(True, "bool"), "transpose_y": scalar(True, "bool")},
         [("z", np.matmul(np.swapaxes(a, -1, -2), np.swapaxes(b, -1, -2)))])
    v, m = rand(4), rand(2, 4, 3)
    case("product_matmul_vector", "matmul", {"x": v, "y": m}, {}, [("z", np.matmul(v, m))])

    def conv_case(name, x, w, bias, strides, pad_type, pads, dilations, groups):
        spatial = x.ndim - 2
        consts = {"weight": (w, "fp32"), "strides": (i32(strides), "int32"), "pad_type": (pad_type, "string"),
                  "dilations": (i32(dilations), "int32"), "groups": scalar(groups, "int32")}
        if bias is not None:
            consts["bias"] = (bias, "fp32")
        if pad_type == "custom":
            consts["pad"] = (i32([p for pair in pads for p in pair]), "int32")
            use = pads
        elif pad_type == "same":
            use = same_pads(x.shape[2:], w.shape[2:], strides, dilations)
        else:
            use = [(0, 0)] * spatial
        case(name, "conv", {"x": x}, consts, [("z", conv_reference(x, w, bias, strides, use, dilations, groups))])
    conv_case("conv_1d_custom_stride_dilation", rand(1, 3, 17), rand(4, 3, 3), rand(4), [2], "custom", [(2, 1)], [2], 1)
    conv_case("conv_1d_groups", rand(2, 4, 9), rand(6, 2, 3), None, [1], "valid", None, [1], 2)
    conv_case("conv_1d_depthwise_same", rand(1, 5, 11), rand(5, 1, 9), rand(5), [1], "same", None, [1], 5)
    conv_case("conv_1d_pointwise", rand(1, 6, 7), rand(8, 6, 1), rand(8), [1], "valid", None, [1], 1)
    conv_case("conv_2d_stride_valid", rand(1, 2, 9, 8), rand(3, 2, 3, 3), rand(3), [2, 2], "valid", None, [1, 1], 1)
    conv_case("conv_2d_same_dilation", rand(1, 2, 7, 6), rand(2, 2, 3, 2), None, [1, 2], "same", None, [2, 1], 1)
    conv_case("conv_2d_depthwise_custom", rand(1, 4, 8, 8), rand(4, 1, 3, 3), rand(4), [2, 2], "custom", [(1, 1), (1, 1)], [1, 1], 4)
    # Rows of outputs long enough for the vector runs of a tap, with tails.
    conv_case("conv_1d_depthwise_wide", rand(1, 3, 37), rand(3, 1, 9), None, [1], "same", None, [1], 3)
    conv_case("conv_2d_depthwise_stride_wide", rand(1, 3, 5, 43), rand(3, 1, 3, 3), rand(3), [2, 2], "custom",
              [(1, 1), (1, 1)], [1, 1], 3)


def shape_cases():
    x = rand(2, 3, 4)
    case("shape_transpose", "transpose", {"x": x}, {"perm": (i32([2, 0, 1]), "int32")}, [("z", np.transpose(x, (2, 0, 1)))])
    case("shape_reshape_inferred", "reshape", {"x": x}, {"shape": (i32([4, -1]), "int32")}, [("z", x.reshape(4, -1))])
    case("shape_expand_dims", "expand_dims", {"x": x}, {"axes": (i32([0, -1]), "int32")}, [("z", x[None, :, :, :, None])])
    y = rand(1, 3, 1)
    case("shape_squeeze_all", "squeeze", {"x": y}, {}, [("z", y.reshape(3))])
    case("shape_squeeze_axis", "squeeze", {"x": y}, {"axes": (i32([-1]), "int32")}, [("z", y.reshape(1, 3))])

    def sbi(name, x, begin, end, stride, begin_mask, end_mask, squeeze_mask, expected):
        consts = {"begin": (i32(begin), "int32"), "end": (i32(end), "int32")}
        if stride is not None:
            consts["stride"] = (i32(stride), "int32")
        for key, mask in (("begin_mask", begin_mask), ("end_mask", end_mask), ("squeeze_mask", squeeze_mask)):
            if mask is not None:
                consts[key] = (np.asarray(mask, dtype=bool), "bool", False)
        case(name, "slice_by_index", {"x": x}, consts, [("z", expected)])
    sbi("slice_index_plain", x, [0, 1, 1], [2, 3, 3], None, None, None, None, x[0:2, 1:3, 1:3])
    sbi("slice_index_negative_stride", x, [0, -1, 3], [2, 0, 0], [1, -1, -2], None, [False, True, False], None, x[0:2, ::-1, 3:0:-2])
    sbi("slice_index_masks_and_clamp", x, [5, 0, -10], [0, 100, 10], [1, 1, 1], [True, False, False], [True, False, False], None, x[:, 0:100, -10:10])
    sbi("slice_index_squeeze", x, [1, 0, 2], [2, 3, 3], [1, 1, 1], None, None, [True, False, True], x[1, 0:3, 2])
    sbi("slice_index_empty", x, [0, 2, 0], [2, 1, 4], None, None, None, None, x[0:2, 2:1, 0:4])
    case("slice_size_rest", "slice_by_size", {"x": x}, {"begin": (i32([1, 1, 0]), "int32"), "size": (i32([1, -1, 2]), "int32")},
         [("z", x[1:2, 1:, 0:2])])
    y = rand(2, 2, 4)
    case("shape_concat", "concat", {"a": x, "b": y}, {"values": ("names", ["a", "b", "a"]), "axis": scalar(1, "int32"),
                                                     "interleave": scalar(False, "bool")},
         [("z", np.concatenate([x, y, x], axis=1))])
    p, q = rand(2, 2, 3), rand(2, 2, 3)
    case("shape_concat_interleave", "concat", {"p": p, "q": q}, {"values": ("names", ["p", "q"]), "axis": scalar(-1, "int32"),
                                                               "interleave": scalar(True, "bool")},
         [("z", np.stack([p, q], axis=-1).reshape(2, 2, 6))])
    case("shape_split_even", "split", {"x": x}, {"num_splits": scalar(2, "int32"), "axis": scalar(-1, "int32")},
         [("z0", x[..., :2]), ("z1", x[..., 2:])])
    case("shape_split_sizes", "split", {"x": x}, {"split_sizes": (i32([1, 2]), "int32"), "axis": scalar(1, "int32")},
         [("z0", x[:, :1]), ("z1", x[:, 1:])])
    for mode, np_mode in (("constant", "constant"), ("reflect", "reflect"), ("replicate", "edge")):
        consts = {"pad": (i32([1, 2, 2, 1]), "int32"), "mode": (mode, "string")}
        kwargs = {}
        if mode == "constant":
            consts["constant_val"] = scalar(-3.0, "fp32")
            kwargs["constant_values"] = -3.0
        case("shape_pad_" + mode, "pad", {"x": x}, consts, [("z", np.pad(x, ((0, 0), (1, 2), (2, 1)), mode=np_mode, **kwargs))])
    case("shape_tile", "tile", {"x": x}, {"reps": (i32([1, 2, 3]), "int32")}, [("z", np.tile(x, (1, 2, 3)))])
    case("shape_fill", "fill", {}, {"shape": (i32([2, 3]), "int32"), "value": scalar(1.5, "fp32")}, [("z", np.full((2, 3), 1.5, np.float32))])
    case("shape_range_1d", "range_1d", {}, {"start": scalar(2, "int32"), "end": scalar(11, "int32"), "step": scalar(3, "int32")},
         [("z", np.arange(2, 11, 3).astype(np.int32))])
    case("shape_range_1d_float", "range_1d", {}, {"start": scalar(1.0, "fp32"), "end": scalar(-1.0, "fp32"), "step": scalar(-0.5, "fp32")},
         [("z", np.arange(1.0, -1.0, -0.5).astype(np.float32))])
    idx = i32([[2, -1], [0, 1]])
    case("shape_gather_axis1", "gather", {"x": x, "indices": idx}, {"axis": scalar(1, "int32")}, [("z", np.take(x, idx % 3, axis=1))])
    along = i32(rng.integers(0, 4, size=(2, 3, 2)))
    case("shape_gather_along_axis", "gather_along_axis", {"x": x, "indices": along}, {"axis": scalar(-1, "int32")},
         [("z", np.take_along_axis(x, along, axis=-1))])


def lstm_reference(x, h, c, wih, whh, bias, sequence):
    """Gates in the program's order: input, forget, output, cell."""
    x, h, c = x.astype(np.float64), h.astype(np.float64).copy(), c.astype(np.float64).copy()
    hidden = h.shape[-1]
    outs = []
    for t in range(x.shape[0]):
        z = x[t] @ wih.T + h @ whh.T + (bias if bias is not None else 0)
        i, f, o, g = (z[:, k * hidden:(k + 1) * hidden] for k in range(4))
        c = sigmoid(f) * c + sigmoid(i) * np.tanh(g)
        h = sigmoid(o) * np.tanh(c)
        outs.append(h)
    out = np.stack(outs) if sequence else h[None]
    return out.astype(np.float32), h.astype(np.float32), c.astype(np.float32)


def recurrent_cases():
    steps, batch, features, hidden = 4, 2, 3, 5
    x, h, c = rand(steps, batch, features), rand(batch, hidden), rand(batch, hidden)
    wih, whh, bias = rand(4 * hidden, features), rand(4 * hidden, hidden), rand(4 * hidden)
    for sequence in (True, False):
        o, hn, cn = lstm_reference(x, h, c, wih, whh, bias, sequence)
        case("lstm_" + ("sequence" if sequence else "last"), "lstm", {"x": x, "initial_h": h, "initial_c": c},
             {"weight_ih": (wih, "fp32"), "weight_hh": (whh, "fp32"), "bias": (bias, "fp32"),
              "output_sequence": scalar(sequence, "bool"), "direction": ("forward", "string"),
              "recurrent_activation": ("sigmoid", "string"), "cell_activation": ("tanh", "string"), "activation": ("tanh", "string")},
             [("o", o), ("h", hn), ("c", cn)], 1e-4)


def half_lstm_cases():
    """An LSTM of 16-bit weights (multiplied as they are stored) with more
    units than a thread takes, so that the units split over the pool; its
    own generator, so that the cases before it keep their values."""
    own = np.random.default_rng(29)
    steps, batch, features, hidden = 3, 2, 24, 80
    f16 = lambda a: a.astype(np.float16).astype(np.float32)
    x, h, c = (own.standard_normal(s).astype(np.float32) for s in ((steps, batch, features), (batch, hidden), (batch, hidden)))
    wih = f16(own.standard_normal((4 * hidden, features)) * 0.3)
    whh = f16(own.standard_normal((4 * hidden, hidden)) * 0.2)
    bias = own.standard_normal(4 * hidden).astype(np.float32)
    o, hn, cn = lstm_reference(x, h, c, wih, whh, bias, True)
    case("lstm_half_weights", "lstm", {"x": x, "initial_h": h, "initial_c": c},
         {"weight_ih": (wih, "fp16", True), "weight_hh": (whh, "fp16", True), "bias": (bias, "fp32"),
          "output_sequence": scalar(True, "bool")},
         [("o", o), ("h", hn), ("c", cn)], 1e-4)


def constexpr_case(name, build, expected):
    """`build(program)` emits the constexpr op and returns its output name."""
    CASES.append(("const_" + name, None, build, None, [("z", expected)], 1e-5, None, None))


def write_constexpr_case(root, index, entry):
    name, _, build, _, outputs, tolerance, _, _ = entry
    program = Program(short=bool(index % 2))
    expected = outputs[0][1]
    program.input("x", "fp32", expected.shape)
    decoded = build(program)
    program.op("add", {"x": "x", "y": decoded}, [("z", "fp32", expected.shape)])
    folder = os.path.join(root, name)
    program.write(folder, ["z"])
    zeros = np.zeros(expected.shape, dtype=np.float32)
    write_values(folder, [("x", zeros)], outputs, tolerance)


def constexpr_cases():
    q = rng.integers(-128, 128, size=(4, 6)).astype(np.int8)
    scale = (np.abs(rand(4)) + 0.01).astype(np.float16)
    zero = rng.integers(-3, 4, size=4).astype(np.int8)
    affine = scale.astype(np.float32)[:, None] * (q.astype(np.float32) - zero[:, None])

    def build_affine(p):
        return p.constexpr("constexpr_affine_dequantize", {
            "quantized_data": (q, "int8", True), "zero_point": (zero, "int8", False),
            "scale": (scale, "fp16", True), "axis": (np.asarray(0), "int32")},
            [(p.fresh("dq"), "fp32", q.shape)], compiled=False)
    constexpr_case("affine_per_row", build_affine, affine)

    u = rng.integers(0, 256, size=(3, 8)).astype(np.uint8)
    affine_scalar = np.float32(0.05) * (u.astype(np.float32) - 128)

    def build_affine_scalar(p):
        return p.constexpr("constexpr_affine_dequantize", {
            "quantized_data": (u, "uint8", True), "zero_point": (np.asarray(128), "uint8"),
            "scale": (np.asarray(0.05, dtype=np.float32), "fp32"), "axis": (np.asarray(1), "int32")},
            [(p.fresh("dq"), "fp32", u.shape)])
    constexpr_case("affine_scalar", build_affine_scalar, affine_scalar)

    data = rng.integers(-8, 8, size=(4, 8)).astype(np.int8)
    bscale = (np.abs(rand(2, 2)) + 0.1).astype(np.float16)
    offset = rng.integers(-2, 3, size=(2, 2)).astype(np.int8)
    blockwise = np.repeat(np.repeat(bscale.astype(np.float32), 2, 0), 4, 1) * (
        data - np.repeat(np.repeat(offset, 2, 0), 4, 1)).astype(np.float32)

    def build_blockwise(p):
        return p.constexpr("constexpr_blockwise_shift_scale", {
            "data": (data, "int4", True), "scale": (bscale, "fp16", True),
            "offset": (offset, "int8", True)}, [(p.fresh("bw"), "fp32", data.shape)])
    constexpr_case("blockwise_int4", build_blockwise, blockwise)

    lut = rand(4)
    indices = rng.integers(0, 4, size=(3, 5))
    packed = np.frombuffer(pack_bits(indices, 2), dtype=np.uint8)

    def build_lut_bytes(p):
        return p.constexpr("constexpr_lut_to_dense", {
            "lut": (lut, "fp32", False), "indices": (packed, "uint8", True),
            "shape": (np.asarray([3, 5], dtype=np.uint32), "uint32", False)},
            [(p.fresh("lut"), "fp32", indices.shape)])
    constexpr_case("lut_packed_bytes", build_lut_bytes, lut[indices])

    # Per-block palettes of vectors: two row blocks, palettes of 4 entries,
    # vectors of 2 along the last axis.
    block_lut = rand(2, 1, 4, 2).astype(np.float16)
    idx = rng.integers(0, 4, size=(4, 3))
    dense = np.zeros((4, 6), dtype=np.float32)
    for r in range(4):
        for k in range(3):
            dense[r, 2 * k:2 * k + 2] = block_lut[r // 2, 0, idx[r, k]]

    def build_lut_blocks(p):
        return p.constexpr("constexpr_lut_to_dense", {
            "indices": (idx, "uint2", True), "lut": (block_lut, "fp16", True),
            "vector_axis": (np.asarray(-1), "int32")}, [(p.fresh("lut"), "fp32", dense.shape)])
    constexpr_case("lut_vector_blocks", build_lut_blocks, dense)

    half = rand(3, 3).astype(np.float16)

    def build_cast(p):
        return p.constexpr("constexpr_cast", {"source_val": (half, "fp16", True), "output_dtype": ("fp32", "string")},
                           [(p.fresh("cast"), "fp32", half.shape)])
    constexpr_case("cast_fp16", build_cast, half.astype(np.float32))


def packed_product_cases():
    """Linear layers and convolutions over compressed weights of more rows
    than the products expand at a time (at most 256), so that the rows come in
    several blocks, along with groups of columns and groups of channels."""
    x = rand(2, 5, 48)
    q = rng.integers(-128, 128, size=(300, 48)).astype(np.int8)
    scale = (np.abs(rand(300)) * 0.02 + 0.001).astype(np.float16)
    zero = rng.integers(-3, 4, size=300).astype(np.int8)
    affine = scale.astype(np.float32)[:, None] * (q.astype(np.float32) - zero[:, None])
    bias = rand(300)

    def affine_weight(shape):
        def extra(p, args):
            args["weight"] = p.constexpr("constexpr_affine_dequantize", {
                "quantized_data": (q.reshape(shape), "int8", True), "zero_point": (zero, "int8", True),
                "scale": (scale, "fp16", True), "axis": (np.asarray(0), "int32")},
                [(p.fresh("w"), "fp32", list(shape))])
        return extra
    case("product_linear_int8_rows", "linear", {"x": x}, {"bias": (bias, "fp32")}, [("z", x @ affine.T + bias)],
         extra=affine_weight((300, 48)), integer=[("z", rounded_activations(x, 48) @ affine.T + bias)])

    lut = np.sort(rand(8))
    indices = rng.integers(0, 8, size=(300, 48))
    packed = np.frombuffer(pack_bits(indices, 3), dtype=np.uint8)

    def palette_weight(p, args):
        args["weight"] = p.constexpr("constexpr_lut_to_dense", {
            "lut": (lut, "fp32", False), "indices": (packed, "uint8", True),
            "shape": (np.asarray([300, 48], dtype=np.uint32), "uint32", False)}, [(p.fresh("w"), "fp32", [300, 48])])
    case("product_linear_palette", "linear", {"x": x}, {}, [("z", x @ lut[indices].T)], extra=palette_weight)

    data = rng.integers(-8, 8, size=(300, 48)).astype(np.int8)
    bscale = (np.abs(rand(150, 4)) * 0.1 + 0.01).astype(np.float16)
    offset = rng.integers(-2, 3, size=(150, 4)).astype(np.int8)
    blockwise = np.repeat(np.repeat(bscale.astype(np.float32), 2, 0), 12, 1) * (
        data - np.repeat(np.repeat(offset, 2, 0), 12, 1)).astype(np.float32)

    def blockwise_weight(p, args):
        args["weight"] = p.constexpr("constexpr_blockwise_shift_scale", {
            "data": (data, "int4", True), "scale": (bscale, "fp16", True),
            "offset": (offset, "int8", True)}, [(p.fresh("w"), "fp32", [300, 48])])
    case("product_linear_blockwise", "linear", {"x": x}, {}, [("z", x @ blockwise.T)], extra=blockwise_weight,
         integer=[("z", rounded_activations(x, 12) @ blockwise.T)])

    xc = rand(1, 48, 7)
    case("conv_pointwise_int8", "conv", {"x": xc},
         {"pad_type": ("valid", "string"), "strides": (i32([1]), "int32"), "dilations": (i32([1]), "int32"),
          "groups": (np.asarray(1), "int32")},
         [("z", conv_reference(xc, affine[:, :, None], None, [1], [(0, 0)], [1], 1).astype(np.float32))],
         extra=affine_weight((300, 48, 1)),
         integer=[("z", conv_reference(rounded_activations(xc, 48, axis=1), affine[:, :, None], None, [1], [(0, 0)], [1], 1).astype(np.float32))])

    block_lut = rand(2, 1, 1, 4, 1)
    idx = rng.integers(0, 4, size=(600, 24, 3))
    palette_of_row = np.arange(600)[:, None, None] // 300
    dense = block_lut[palette_of_row, 0, 0, idx, 0]
    xg = rand(1, 48, 9)

    def grouped_palette(p, args):
        args["weight"] = p.constexpr("constexpr_lut_to_dense", {
            "indices": (idx, "uint2", True), "lut": (block_lut, "fp32", True)},
            [(p.fresh("w"), "fp32", [600, 24, 3])])
    case("conv_grouped_palettes", "conv", {"x": xg},
         {"pad_type": ("same", "string"), "strides": (i32([1]), "int32"), "dilations": (i32([1]), "int32"),
          "groups": (np.asarray(2), "int32")},
         [("z", conv_reference(xg, dense, None, [1], [(1, 1)], [1], 2).astype(np.float32))], extra=grouped_palette)


def layout_cases():
    """Turns and splits large enough for the vector tiles and the pool, with
    edges past the last whole tile; a generator of their own, so that the
    cases before keep their values."""
    g = np.random.default_rng(11)
    x = g.standard_normal((2, 19, 21)).astype(np.float32)
    case("shape_transpose_tiles", "transpose", {"x": x}, {"perm": (i32([0, 2, 1]), "int32")}, [("z", np.transpose(x, (0, 2, 1)))])
    y = g.standard_normal((3, 17, 2, 10)).astype(np.float32)
    case("shape_transpose_tiles_outer", "transpose", {"x": y}, {"perm": (i32([0, 3, 2, 1]), "int32")},
         [("z", np.transpose(y, (0, 3, 2, 1)))])
    z = g.standard_normal((2, 40, 300)).astype(np.float32)
    case("shape_split_rows", "split", {"x": z}, {"split_sizes": (i32([16, 24]), "int32"), "axis": scalar(1, "int32")},
         [("z0", z[:, :16]), ("z1", z[:, 16:])])


def write_op_cases(root):
    CASES.clear()
    elementwise_cases()
    normalization_cases()
    product_cases()
    packed_product_cases()
    shape_cases()
    recurrent_cases()
    constexpr_cases()
    half_lstm_cases()
    layout_cases()
    for index, entry in enumerate(CASES):
        if entry[1] is None:
            write_constexpr_case(root, index, entry)
        else:
            write_case(root, index, entry)


# ---------------------------------------------------------------- tiny speech package

VOCAB = ["<unk>", "\u2581при", "віт", "\u2581с", "віт", ",", "\u2581як", "\u2581спра", "ви", "?", ".", "\u2581так"]
SAMPLES = 16320          # the window: 1.02 s, 25.5 encoder frames
HOP = 160                # mel hop
FFT = 400
BINS = FFT // 2 + 1
MELS = 16
CHANNELS = 4
WIDTH = 16               # encoder width
HEADS = 2
HIDDEN = 8               # decoder units
JOINT = 16
DURATIONS = 5


def quantize_rows(w, generator):
    """int8 per-row affine quantization; returns data, scale (fp16), zero point."""
    scale = (np.abs(w).max(axis=1) / 100 + 1e-3).astype(np.float16)
    zero = generator.integers(-2, 3, size=w.shape[0]).astype(np.int8)
    q = np.clip(np.round(w / scale.astype(np.float32)[:, None]) + zero[:, None], -128, 127).astype(np.int8)
    return q, scale, zero, (scale.astype(np.float32)[:, None] * (q.astype(np.float32) - zero[:, None]))


def palettize(w, generator, bits=3):
    lut = np.sort(generator.standard_normal(1 << bits).astype(np.float32)) * float(np.abs(w).max() / 2)
    idx = np.abs(w[..., None] - lut).argmin(axis=-1)
    return lut, idx, lut[idx]


class Weights:
    """Random weights, with the numpy value each decodes to."""

    def __init__(self, seed):
        self.rng = np.random.default_rng(seed)

    def normal(self, *shape, scale=1.0):
        return (self.rng.standard_normal(shape) * scale).astype(np.float32)


def preprocessor(root, samples=SAMPLES, fft=FFT, mels=MELS):
    SAMPLES, FFT, MELS, BINS = samples, fft, mels, fft // 2 + 1
    p = Program(short=True)
    p.input("audio_signal", "fp32", [1, SAMPLES])
    p.input("audio_length", "int32", [1])
    n = np.arange(FFT)
    window = 0.5 - 0.5 * np.cos(2 * np.pi * n / FFT)
    k = np.arange(BINS)[:, None]
    real = (np.cos(2 * np.pi * k * n / FFT) * window).astype(np.float32)
    imag = (-np.sin(2 * np.pi * k * n / FFT) * window).astype(np.float32)
    basis = np.concatenate([real, imag])[:, None, :]
    fb = np.abs(np.random.default_rng(3).standard_normal((MELS, BINS))).astype(np.float32) / BINS
    frames = SAMPLES // HOP + 1

    x = p.op("expand_dims", {"x": "audio_signal", "axes": p.const(i32([0]), "int32")}, [("x3", "fp32", [1, 1, SAMPLES])])
    x = p.op("pad", {"x": x, "pad": p.const(i32([FFT // 2, FFT // 2]), "int32"), "mode": p.const("reflect", "string")},
             [("padded", "fp32", [1, 1, SAMPLES + FFT])])
    spectrum = p.op("conv", {"x": x, "weight": p.const(basis, "fp32", blob=True), "strides": p.const(i32([HOP]), "int32"),
                         "pad_type": p.const("valid", "string"), "dilations": p.const(i32([1]), "int32"),
                         "groups": p.const(np.asarray(1), "int32")}, [("spectrum", "fp32", [1, 2 * BINS, frames])])
    re, im = p.op("split", {"x": spectrum, "num_splits": p.const(np.asarray(2), "int32"), "axis": p.const(np.asarray(1), "int32")},
                  [("re", "fp32", [1, BINS, frames]), ("im", "fp32", [1, BINS, frames])])
    re2 = p.op("mul", {"x": re, "y": re}, [("re2", "fp32", [1, BINS, frames])])
    im2 = p.op("mul", {"x": im, "y": im}, [("im2", "fp32", [1, BINS, frames])])
    power = p.op("add", {"x": re2, "y": im2}, [("power", "fp32", [1, BINS, frames])])
    mel = p.op("matmul", {"x": p.const(fb, "fp32", blob=True), "y": power, "transpose_x": p.const(np.asarray(False), "bool"),
                          "transpose_y": p.const(np.asarray(False), "bool")}, [("melpow", "fp32", [1, MELS, frames])])
    logmel = p.op("log", {"x": mel, "epsilon": p.const(np.asarray(2.0 ** -24, dtype=np.float32), "fp32")},
                  [("logmel", "fp32", [1, MELS, frames])])
    mean = p.op("reduce_mean", {"x": logmel, "axes": p.const(i32([2]), "int32"), "keep_dims": p.const(np.asarray(True), "bool")},
                [("mean", "fp32", [1, MELS, 1])])
    centered = p.op("sub", {"x": logmel, "y": mean}, [("centered", "fp32", [1, MELS, frames])])
    sq = p.op("square", {"x": centered}, [("sq", "fp32", [1, MELS, frames])])
    var = p.op("reduce_mean", {"x": sq, "axes": p.const(i32([2]), "int32"), "keep_dims": p.const(np.asarray(True), "bool")},
               [("var", "fp32", [1, MELS, 1])])
    std = p.op("sqrt", {"x": p.op("add", {"x": var, "y": p.const(np.asarray(1e-5, dtype=np.float32), "fp32")}, [("vare", "fp32", [1, MELS, 1])])},
               [("std", "fp32", [1, MELS, 1])])
    p.op("real_div", {"x": centered, "y": std}, [("mel", "fp32", [1, MELS, frames])])
    hops = p.op("floor_div", {"x": "audio_length", "y": p.const(np.asarray(HOP), "int32")}, [("hops", "int32", [1])])
    p.op("add", {"x": hops, "y": p.const(np.asarray(1), "int32")}, [("mel_length", "int32", [1])])
    p.write(os.path.join(root, "Preprocessor.mlmodelc"), ["mel", "mel_length"])

    def reference(audio, length):
        a = np.pad(audio.astype(np.float64), (FFT // 2, FFT // 2), mode="reflect")
        framesig = np.stack([a[t * HOP:t * HOP + FFT] for t in range(frames)])
        spectrum = np.fft.rfft(framesig * window, n=FFT)
        power = (np.abs(spectrum) ** 2).T
        logm = np.log(fb.astype(np.float64) @ power + 2.0 ** -24)
        c = logm - logm.mean(axis=1, keepdims=True)
        return (c / np.sqrt((c ** 2).mean(axis=1, keepdims=True) + 1e-5))[None], length // HOP + 1
    return reference


def encoder(root, folder_name, seed, short, mels=MELS, frames=SAMPLES // HOP + 1, width=WIDTH, channels=CHANNELS,
            heads=HEADS, layers=2, stages=1, kernel=3, weights="mixed"):
    """Subsampling by 4 (two stride-2 convolutions) and two conformer
    layers: half-step feed-forwards with int8 weights, self-attention with a
    palettized and a blockwise-quantized projection, the convolution module.
    `weights` "int8" has every layer's linear and pointwise weights in int8
    rows (as the recommended package stores them), "half" all of them in
    fp16, "mixed" the kinds above."""
    w = Weights(seed)
    p = Program(short=short)
    p.input("mel", "fp32", [1, mels, frames])
    p.input("mel_length", "int32", [1])
    t1 = (frames - 1) // 2 + 1
    m1 = (mels - 1) // 2 + 1
    ref = {}

    def c(value, dtype, blob=None):
        return p.const(value, dtype, blob=blob)

    def i(v):
        return c(i32(v), "int32", blob=False)

    x = p.op("expand_dims", {"x": "mel", "axes": i([1])}, [("e0", "fp32", [1, 1, mels, frames])])
    x = p.op("transpose", {"x": x, "perm": i([0, 1, 3, 2])}, [("e1", "fp32", [1, 1, frames, mels])])
    k1, b1 = w.normal(channels, 1, 3, 3, scale=0.5), w.normal(channels, scale=0.1)
    conv_common = lambda: {"strides": i([2, 2]), "pad_type": c("custom", "string"), "pad": i([1, 1, 1, 1]),
                           "dilations": i([1, 1])}
    x = p.op("conv", dict(x=x, weight=c(k1, "fp16", True), bias=c(b1, "fp16", True), groups=c(np.asarray(1), "int32"), **conv_common()),
             [("s1", "fp32", [1, channels, t1, m1])])
    x = p.op("relu", {"x": x}, [("s1r", "fp32", [1, channels, t1, m1])])
    t2, m2 = t1, m1
    for stage in range(stages):
        # Depthwise-separable stride-2 stages.
        t_in, m_in = t2, m2
        t2, m2 = (t_in - 1) // 2 + 1, (m_in - 1) // 2 + 1
        k2 = w.normal(channels, 1, 3, 3, scale=0.5)
        x = p.op("conv", dict(x=x, weight=c(k2, "fp16", True), groups=c(np.asarray(channels), "int32"), **conv_common()),
                 [("s2_%d" % stage, "fp32", [1, channels, t2, m2])])
        k3, b3 = w.normal(channels, channels, 1, 1, scale=0.5), w.normal(channels, scale=0.1)
        x = p.op("conv", {"x": x, "weight": c(k3, "fp16", True), "bias": c(b3, "fp16", True), "pad_type": c("valid", "string"),
                          "strides": i([1, 1]), "dilations": i([1, 1]), "groups": c(np.asarray(1), "int32")},
                 [("s3_%d" % stage, "fp32", [1, channels, t2, m2])])
        x = p.op("relu", {"x": x}, [("s3r_%d" % stage, "fp32", [1, channels, t2, m2])])
    x = p.op("transpose", {"x": x, "perm": i([0, 2, 1, 3])}, [("s4", "fp32", [1, t2, channels, m2])])
    x = p.op("reshape", {"x": x, "shape": i([1, t2, -1])}, [("s5", "fp32", [1, t2, channels * m2])])
    f16 = lambda a: a.astype(np.float16).astype(np.float32)

    def quantized_weight(shape, tag):
        rows = shape[0]
        q, s, z, value = quantize_rows(w.normal(*shape, scale=0.3).reshape(rows, -1), w.rng)
        name = p.constexpr("constexpr_affine_dequantize", {"quantized_data": (q.reshape(shape), "int8", True), "scale": (s, "fp16", True),
                                                            "zero_point": (z, "int8", True), "axis": (np.asarray(0), "int32")},
                           [(tag, "fp32", list(shape))])
        return name, value.reshape(shape)

    def layer_weight(shape, tag, kind):
        """A weight of `kind` ("int8" or "half") where `weights` is mixed,
        else of the kind `weights` says."""
        if (kind if weights == "mixed" else weights) == "int8":
            return quantized_weight(shape, tag)
        value = w.normal(*shape, scale=0.3)
        return c(value, "fp16", True), f16(value)

    wo, wo_value = layer_weight((width, channels * m2), "sub_out_w", "half")
    bo = w.normal(width, scale=0.1)
    x = p.op("linear", {"x": x, "weight": wo, "bias": c(bo, "fp16", True)}, [("x_in", "fp32", [1, t2, width])])
    ref["sub"] = (f16(k1), f16(b1), f16(k2), f16(k3), f16(b3), wo_value, f16(bo))

    def layer_norm_op(x, tag):
        g, b = 1 + w.normal(width, scale=0.1), w.normal(width, scale=0.1)
        ref.setdefault("ln", []).append((f16(g), f16(b)))
        return p.op("layer_norm", {"x": x, "axes": i([-1]), "gamma": c(g, "fp16", True), "beta": c(b, "fp16", True),
                                   "epsilon": c(np.asarray(1e-5, dtype=np.float32), "fp32")}, [(tag, "fp32", [1, t2, width])])

    def feed_forward(x, tag):
        y = layer_norm_op(x, tag + "_ln")
        w1, v1 = layer_weight((4 * width, width), tag + "_w1", "int8")
        w2, v2 = layer_weight((width, 4 * width), tag + "_w2", "int8")
        b1 = w.normal(4 * width, scale=0.1)
        ref.setdefault("ff", []).append((v1, f16(b1), v2))
        y = p.op("linear", {"x": y, "weight": w1, "bias": c(b1, "fp16", True)}, [(tag + "_h", "fp32", [1, t2, 4 * width])])
        y = p.op("silu", {"x": y}, [(tag + "_a", "fp32", [1, t2, 4 * width])])
        y = p.op("linear", {"x": y, "weight": w2}, [(tag + "_o", "fp32", [1, t2, width])])
        y = p.op("mul", {"x": y, "y": c(np.asarray(0.5, dtype=np.float32), "fp32")}, [(tag + "_half", "fp32", [1, t2, width])])
        return p.op("add", {"x": x, "y": y}, [(tag + "_res", "fp32", [1, t2, width])])

    def attention(x, tag):
        y = layer_norm_op(x, tag + "_ln")
        dh = width // heads
        if weights == "mixed":
            lut, idx, wq = palettize(w.normal(width, width, scale=0.3), w.rng)
            packed = np.frombuffer(pack_bits(idx, 3), dtype=np.uint8)
            q_w = p.constexpr("constexpr_lut_to_dense", {"lut": (lut, "fp32", False), "indices": (packed, "uint8", True),
                                                         "shape": (np.asarray([width, width], dtype=np.uint32), "uint32", False)},
                              [(tag + "_wq", "fp32", [width, width])])
            kd = w.rng.integers(-8, 8, size=(width, width)).astype(np.int8)
            ks = (np.abs(w.normal(width, 2)) * 0.05 + 0.01).astype(np.float16)
            wk = np.repeat(ks.astype(np.float32), width // 2, axis=1) * kd
            k_w = p.constexpr("constexpr_blockwise_shift_scale", {"data": (kd, "int4", True), "scale": (ks, "fp16", True)},
                              [(tag + "_wk", "fp32", [width, width])])
        else:
            q_w, wq = layer_weight((width, width), tag + "_wq", weights)
            k_w, wk = layer_weight((width, width), tag + "_wk", weights)
        v_w, wv = layer_weight((width, width), tag + "_wv", "half")
        o_w, wo = layer_weight((width, width), tag + "_wo", "half")
        ref.setdefault("att", []).append((wq, wk, wv, wo))
        projections = []
        for name, weight in (("q", q_w), ("k", k_w), ("v", v_w)):
            h = p.op("linear", {"x": y, "weight": weight}, [(tag + "_" + name, "fp32", [1, t2, width])])
            h = p.op("reshape", {"x": h, "shape": i([1, t2, heads, dh])}, [(tag + "_" + name + "r", "fp32", [1, t2, heads, dh])])
            projections.append(p.op("transpose", {"x": h, "perm": i([0, 2, 1, 3])}, [(tag + "_" + name + "t", "fp32", [1, heads, t2, dh])]))
        s = p.op("matmul", {"x": projections[0], "y": projections[1], "transpose_x": c(np.asarray(False), "bool"),
                            "transpose_y": c(np.asarray(True), "bool")}, [(tag + "_s", "fp32", [1, heads, t2, t2])])
        s = p.op("mul", {"x": s, "y": c(np.asarray(1 / math.sqrt(dh), dtype=np.float32), "fp32")}, [(tag + "_ss", "fp32", [1, heads, t2, t2])])
        s = p.op("softmax", {"x": s, "axis": c(np.asarray(-1), "int32")}, [(tag + "_p", "fp32", [1, heads, t2, t2])])
        o = p.op("matmul", {"x": s, "y": projections[2]}, [(tag + "_ctx", "fp32", [1, heads, t2, dh])])
        o = p.op("transpose", {"x": o, "perm": i([0, 2, 1, 3])}, [(tag + "_ctxt", "fp32", [1, t2, heads, dh])])
        o = p.op("reshape", {"x": o, "shape": i([1, t2, width])}, [(tag + "_ctxr", "fp32", [1, t2, width])])
        o = p.op("linear", {"x": o, "weight": o_w}, [(tag + "_out", "fp32", [1, t2, width])])
        return p.op("add", {"x": x, "y": o}, [(tag + "_res", "fp32", [1, t2, width])])

    def convolution(x, tag):
        y = layer_norm_op(x, tag + "_ln")
        y = p.op("transpose", {"x": y, "perm": i([0, 2, 1])}, [(tag + "_t", "fp32", [1, width, t2])])
        pw1_w, pw1 = layer_weight((2 * width, width, 1), tag + "_pw1w", "half")
        dw = w.normal(width, 1, kernel, scale=0.5)
        pw2_w, pw2 = layer_weight((width, width, 1), tag + "_pw2w", "half")
        mean, var = w.normal(width, scale=0.1), np.abs(w.normal(width)) + 0.5
        ref.setdefault("conv", []).append((pw1, f16(dw), pw2, f16(mean), f16(var)))
        y = p.op("conv", {"x": y, "weight": pw1_w, "pad_type": c("valid", "string"), "strides": i([1]),
                          "dilations": i([1]), "groups": c(np.asarray(1), "int32")}, [(tag + "_pw1", "fp32", [1, 2 * width, t2])])
        a, b = p.op("split", {"x": y, "split_sizes": i([width, width]), "axis": c(np.asarray(1), "int32")},
                    [(tag + "_a", "fp32", [1, width, t2]), (tag + "_b", "fp32", [1, width, t2])])
        gate = p.op("sigmoid", {"x": b}, [(tag + "_g", "fp32", [1, width, t2])])
        y = p.op("mul", {"x": a, "y": gate}, [(tag + "_glu", "fp32", [1, width, t2])])
        y = p.op("conv", {"x": y, "weight": c(dw, "fp16", True), "pad_type": c("same", "string"), "strides": i([1]),
                          "dilations": i([1]), "groups": c(np.asarray(width), "int32")}, [(tag + "_dw", "fp32", [1, width, t2])])
        y = p.op("batch_norm", {"x": y, "mean": c(mean, "fp16", True), "variance": c(var, "fp16", True),
                                "epsilon": c(np.asarray(1e-5, dtype=np.float32), "fp32")}, [(tag + "_bn", "fp32", [1, width, t2])])
        y = p.op("silu", {"x": y}, [(tag + "_act", "fp32", [1, width, t2])])
        y = p.op("conv", {"x": y, "weight": pw2_w, "pad_type": c("valid", "string"), "strides": i([1]),
                          "dilations": i([1]), "groups": c(np.asarray(1), "int32")}, [(tag + "_pw2", "fp32", [1, width, t2])])
        y = p.op("transpose", {"x": y, "perm": i([0, 2, 1])}, [(tag + "_back", "fp32", [1, t2, width])])
        return p.op("add", {"x": x, "y": y}, [(tag + "_res", "fp32", [1, t2, width])])

    for layer in range(layers):
        tag = "layers_%d" % layer
        x = feed_forward(x, tag + "_ff1")
        x = attention(x, tag + "_att")
        x = convolution(x, tag + "_conv")
        x = feed_forward(x, tag + "_ff2")
        x = layer_norm_op(x, tag + "_out")
    p.op("transpose", {"x": x, "perm": i([0, 2, 1])}, [("encoder", "fp32", [1, width, t2])])
    length = "mel_length"
    for step in range(stages + 1):
        a = p.op("sub", {"x": length, "y": c(np.asarray(1), "int32")}, [("len_a%d" % step, "int32", [1])])
        b = p.op("floor_div", {"x": a, "y": c(np.asarray(2), "int32")}, [("len_b%d" % step, "int32", [1])])
        length = p.op("add", {"x": b, "y": c(np.asarray(1), "int32")}, [("encoder_length" if step == stages else "len_c%d" % step, "int32", [1])])
    p.write(os.path.join(root, folder_name), ["encoder", "encoder_length"])

    def reference(mel, mel_length, integer=False):
        """With `integer`, the activations that meet 8-bit and 4-bit codes
        are rounded as the integer products round them."""
        def codes_meet(v, group):
            return rounded_activations(v, group) if integer else v
        x = mel[:, None].transpose(0, 1, 3, 2).astype(np.float64)
        k1, b1, k2, k3, b3, wo, bo = ref["sub"]
        x = np.maximum(conv_reference(x, k1, b1, [2, 2], [(1, 1), (1, 1)], [1, 1], 1), 0)
        x = conv_reference(x, k2, None, [2, 2], [(1, 1), (1, 1)], [1, 1], channels)
        x = np.maximum(conv_reference(x, k3, b3, [1, 1], [(0, 0), (0, 0)], [1, 1], 1), 0).astype(np.float64)
        x = x.transpose(0, 2, 1, 3).reshape(1, t2, -1) @ wo.T + bo
        lns, ffs, atts, convs = iter(ref["ln"]), iter(ref["ff"]), iter(ref["att"]), iter(ref["conv"])

        def ln(v):
            g, b = next(lns)
            m = v.mean(-1, keepdims=True)
            return (v - m) / np.sqrt(((v - m) ** 2).mean(-1, keepdims=True) + 1e-5) * g + b

        def ff(v):
            w1, b1, w2 = next(ffs)
            h = codes_meet(ln(v), width) @ w1.T + b1
            return v + 0.5 * (codes_meet(h * sigmoid(h), 4 * width) @ w2.T)

        def att(v):
            wq, wk, wv, wo = next(atts)
            y = ln(v)
            dh = width // heads
            q, k, vv = ((a @ m.T).reshape(1, t2, heads, dh).transpose(0, 2, 1, 3)
                        for a, m in ((y, wq), (codes_meet(y, width // 2), wk), (y, wv)))
            s = q @ k.transpose(0, 1, 3, 2) / math.sqrt(dh)
            s = np.exp(s - s.max(-1, keepdims=True))
            s /= s.sum(-1, keepdims=True)
            o = (s @ vv).transpose(0, 2, 1, 3).reshape(1, t2, width)
            return v + o @ wo.T

        def conv(v):
            pw1, dw, pw2, mean, var = next(convs)
            y = ln(v).transpose(0, 2, 1)
            y = np.einsum("oc,nct->not", pw1[:, :, 0], y)
            y = y[:, :width] * sigmoid(y[:, width:])
            y = conv_reference(y, dw, None, [1], [(1, 1)], [1], width).astype(np.float64)
            y = (y - mean[None, :, None]) / np.sqrt(var[None, :, None] + 1e-5)
            y = y * sigmoid(y)
            y = np.einsum("oc,nct->not", pw2[:, :, 0], y)
            return v + y.transpose(0, 2, 1)
        for _ in range(2):
            x = ln(ff(conv(att(ff(x)))))
        length = mel_length
        for _ in range(2):
            length = (length - 1) // 2 + 1
        return x.transpose(0, 2, 1), length
    return reference


def decoder(root, hidden=HIDDEN, vocab=len(VOCAB) + 1, scale=0.5):
    HIDDEN = hidden
    w = Weights(11)
    p = Program(short=False)
    p.input("targets", "int32", [1, 1])
    p.input("target_length", "int32", [1])
    p.input("h_in", "fp32", [2, 1, HIDDEN])
    p.input("c_in", "fp32", [2, 1, HIDDEN])
    f16 = lambda a: a.astype(np.float16).astype(np.float32)
    embedding = w.normal(vocab, HIDDEN)
    e = p.op("gather", {"x": p.const(embedding, "fp16", True), "indices": "targets", "axis": p.const(np.asarray(0), "int32")},
             [("embedded", "fp32", [1, 1, HIDDEN])])
    layers = []
    x = e
    hs, cs = [], []
    for layer in range(2):
        wih, whh, b = w.normal(4 * HIDDEN, HIDDEN, scale=scale), w.normal(4 * HIDDEN, HIDDEN, scale=scale), w.normal(4 * HIDDEN, scale=0.2)
        layers.append((f16(wih), f16(whh), f16(b)))
        state = []
        for name in ("h_in", "c_in"):
            s = p.op("slice_by_index", {"x": name, "begin": p.const(i32([layer, 0, 0]), "int32"), "end": p.const(i32([layer + 1, 1, HIDDEN]), "int32"),
                                        "squeeze_mask": p.const(np.asarray([True, False, False]), "bool", False)},
                     [("%s_%d" % (name, layer), "fp32", [1, HIDDEN])])
            state.append(s)
        x, h, c = p.op("lstm", {"x": x, "initial_h": state[0], "initial_c": state[1], "weight_ih": p.const(wih, "fp16", True),
                                "weight_hh": p.const(whh, "fp16", True), "bias": p.const(b, "fp16", True),
                                "output_sequence": p.const(np.asarray(True), "bool"), "direction": p.const("forward", "string"),
                                "recurrent_activation": p.const("sigmoid", "string"), "cell_activation": p.const("tanh", "string"),
                                "activation": p.const("tanh", "string")},
                       [("lstm_%d_out" % layer, "fp32", [1, 1, HIDDEN]), ("lstm_%d_h" % layer, "fp32", [1, HIDDEN]),
                        ("lstm_%d_c" % layer, "fp32", [1, HIDDEN])])
        hs.append(h)
        cs.append(c)
    p.op("transpose", {"x": x, "perm": p.const(i32([1, 2, 0]), "int32")}, [("decoder", "fp32", [1, HIDDEN, 1])])
    p.op("stack", {"values": hs, "axis": p.const(np.asarray(0), "int32")}, [("h_out", "fp32", [2, 1, HIDDEN])])
    p.op("stack", {"values": cs, "axis": p.const(np.asarray(0), "int32")}, [("c_out", "fp32", [2, 1, HIDDEN])])
    p.write(os.path.join(root, "Decoder.mlmodelc"), ["decoder", "h_out", "c_out"])
    table = f16(embedding)

    def reference(token, h, c):
        x = table[token][None, None]
        hn, cn = [], []
        for layer, (wih, whh, b) in enumerate(layers):
            x, hl, cl = lstm_reference(x, h[layer], c[layer], wih, whh, b, True)
            hn.append(hl)
            cn.append(cl)
        return x[0, 0].astype(np.float64), np.stack(hn), np.stack(cn)
    return reference


def joint(root, width=WIDTH, hidden=HIDDEN, units=JOINT, vocab=len(VOCAB) + 1, scales=(0.5, 2.5, 1.0), blank_bias=1.0,
          duration_bias=None):
    """The joint network; `scales` of its encoder, decoder and output
    projections, the bias that makes blanks more or less frequent, and biases
    of the duration logits."""
    WIDTH, HIDDEN, JOINT = width, hidden, units
    w = Weights(23)
    p = Program(short=True)
    p.input("encoder_step", "fp32", [1, WIDTH, 1])
    p.input("decoder_step", "fp32", [1, HIDDEN, 1])
    we, be = w.normal(JOINT, WIDTH, scale=scales[0]), w.normal(JOINT, scale=0.1)
    wd, bd = w.normal(JOINT, HIDDEN, scale=scales[1]), w.normal(JOINT, scale=0.1)
    wo, bo = w.normal(vocab + DURATIONS, JOINT, scale=scales[2]), w.normal(vocab + DURATIONS, scale=0.5)
    bo[vocab - 1] += blank_bias
    if duration_bias is not None:
        bo[vocab:] += np.asarray(duration_bias, dtype=np.float32)
    f16 = lambda a: a.astype(np.float16).astype(np.float32)
    e = p.op("transpose", {"x": "encoder_step", "perm": p.const(i32([0, 2, 1]), "int32")}, [("e", "fp32", [1, 1, WIDTH])])
    d = p.op("transpose", {"x": "decoder_step", "perm": p.const(i32([0, 2, 1]), "int32")}, [("d", "fp32", [1, 1, HIDDEN])])
    e = p.op("linear", {"x": e, "weight": p.const(we, "fp16", True), "bias": p.const(be, "fp16", True)}, [("ep", "fp32", [1, 1, JOINT])])
    d = p.op("linear", {"x": d, "weight": p.const(wd, "fp16", True), "bias": p.const(bd, "fp16", True)}, [("dp", "fp32", [1, 1, JOINT])])
    s = p.op("relu", {"x": p.op("add", {"x": e, "y": d}, [("sum", "fp32", [1, 1, JOINT])])}, [("act", "fp32", [1, 1, JOINT])])
    logits = p.op("linear", {"x": s, "weight": p.const(wo, "fp16", True), "bias": p.const(bo, "fp16", True)},
                  [("logits", "fp32", [1, 1, vocab + DURATIONS])])
    tok = p.op("slice_by_index", {"x": logits, "begin": p.const(i32([0, 0, 0]), "int32"), "end": p.const(i32([1, 1, vocab]), "int32")},
               [("token_logits", "fp32", [1, 1, vocab])])
    dur = p.op("slice_by_index", {"x": logits, "begin": p.const(i32([0, 0, vocab]), "int32"), "end": p.const(i32([1, 1, 0]), "int32"),
                                  "end_mask": p.const(np.asarray([False, False, True]), "bool", False)},
               [("duration_logits", "fp32", [1, 1, DURATIONS])])
    p.op("reduce_argmax", {"x": tok, "axis": p.const(np.asarray(-1), "int32"), "keep_dims": p.const(np.asarray(True), "bool")},
         [("token_id", "int32", [1, 1, 1])])
    probs = p.op("softmax", {"x": tok, "axis": p.const(np.asarray(-1), "int32")}, [("probs", "fp32", [1, 1, vocab])])
    p.op("reduce_max", {"x": probs, "axes": p.const(i32([-1]), "int32"), "keep_dims": p.const(np.asarray(True), "bool")},
         [("token_prob", "fp32", [1, 1, 1])])
    p.op("reduce_argmax", {"x": dur, "axis": p.const(np.asarray(-1), "int32"), "keep_dims": p.const(np.asarray(True), "bool")},
         [("duration", "int32", [1, 1, 1])])
    p.op("topk", {"x": tok, "k": p.const(np.asarray(2), "int32"), "axis": p.const(np.asarray(-1), "int32")},
         [("top_k_logits", "fp32", [1, 1, 2]), ("top_k_ids", "int32", [1, 1, 2])])
    p.write(os.path.join(root, "JointDecisionv3.mlmodelc"), ["token_id", "token_prob", "duration", "top_k_ids", "top_k_logits"])
    mats = [f16(m).astype(np.float64) for m in (we, be, wd, bd, wo, bo)]

    def reference(enc, dec):
        we, be, wd, bd, wo, bo = mats
        logits = np.maximum(enc @ we.T + be + dec @ wd.T + bd, 0) @ wo.T + bo
        tok, dur = logits[:vocab], logits[vocab:]
        order = np.sort(tok)
        margin = min(order[-1] - order[-2], np.sort(dur)[-1] - np.sort(dur)[-2])
        e = np.exp(tok - tok.max())
        return int(tok.argmax()), float(e.max() / e.sum()), int(dur.argmax()), margin
    return reference


def tdt_reference(encoded, frames, dec_ref, joint_ref, blank, max_symbols=10, state=None, start=0):
    """Greedy TDT: blanks and non-blanks advance by their duration; a blank
    of duration 0 advances by 1; at most `max_symbols` emissions a frame.
    With `state` (a dict, empty at first) the prediction network's state and
    output carry over between calls, and decoding goes on from frame
    `start`; the dict is left with the frame reached."""
    if state is None:
        state = {}
    if "g" not in state:
        h = np.zeros((2, 1, HIDDEN), np.float32)
        c = np.zeros((2, 1, HIDDEN), np.float32)
        state["g"], state["h"], state["c"] = dec_ref(blank, h, c)
    g, h, c = state["g"], state["h"], state["c"]
    t, emitted, tokens, margin = start, 0, [], np.inf
    while t < frames:
        tok, prob, d, m = joint_ref(encoded[:, t], g)
        margin = min(margin, m)
        if tok == blank:
            d = max(d, 1)
        else:
            tokens.append((tok, t, d, prob))
            g, h, c = dec_ref(tok, h, c)
            emitted += 1
            if d == 0 and emitted >= max_symbols:
                d = 1
        if d > 0:
            t += d
            emitted = 0
    state["g"], state["h"], state["c"], state["t"] = g, h, c, t
    return tokens, margin


def window_io_of(chunk, pre_ref, enc_ref, integer=False):
    """One window's samples, zero-padded to the window, its features and encoding."""
    padded = np.zeros(SAMPLES, np.float32)
    padded[:len(chunk)] = chunk
    mel, mel_length = pre_ref(padded, len(chunk))
    encoded, frames = enc_ref(mel, mel_length, integer)
    return padded, len(chunk), mel, mel_length, encoded, frames


def write_speech_packages(root):
    pre_ref = preprocessor(os.path.join(root, "parakeet-ultra"))
    enc_ref = encoder(os.path.join(root, "parakeet-ultra"), "Encoder.mlmodelc", 5, short=False)
    dec_ref = decoder(os.path.join(root, "parakeet-ultra"))
    joint_ref = joint(os.path.join(root, "parakeet-ultra"))
    ultra = os.path.join(root, "parakeet-ultra")
    legacy = os.path.join(root, "parakeet-tdt-0.6b-v3")
    os.makedirs(legacy, exist_ok=True)
    import shutil
    for name in ("Preprocessor.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"):
        shutil.copytree(os.path.join(ultra, name), os.path.join(legacy, name), dirs_exist_ok=True)
    # The legacy package's encoder is in its own folder, in the other spelling.
    enc_legacy = encoder(legacy, "Encoder_v2.mlmodelc", 5, short=True)
    for folder in (ultra, legacy):
        with open(os.path.join(folder, "parakeet_vocab.json"), "w", encoding="utf-8") as f:
            json.dump({str(i): piece for i, piece in enumerate(VOCAB)}, f, ensure_ascii=False)

    blank = len(VOCAB)
    # Speech-like sound, exactly representable in 16-bit samples: 2.3 s, so
    # that there are three windows with their overlaps.
    total = 36800
    t = np.arange(total) / 16000
    sound = 0.3 * np.sin(2 * np.pi * 440 * t) * (0.5 + 0.5 * np.sin(2 * np.pi * 1.7 * t)) + 0.05 * np.random.default_rng(21).standard_normal(total)
    audio = np.round(np.clip(sound, -1, 1) * 32767) / 32768
    audio = audio.astype(np.float32)

    # Windows as the toolkit lays them: frames of HOP·4 samples, as many a
    # window as the encoder declares (26, of which the last reaches past the
    # window's 25.5 frames, as in the real programs), 2/15 of them
    # overlapping; a window follows while the ones before leave samples out.
    # Decoding runs through them as through one audio: each window decodes
    # up to the middle of its overlap with the next, which goes on from the
    # frame reached with the prediction network's state and last token.
    frame = HOP * 4
    window_frames = window_io_of(audio[:SAMPLES], pre_ref, enc_ref)[4].shape[2]

    def recognized(samples, window_frames, more_windows, integer=False):
        overlap = int(round(window_frames * 2 / 15))
        hop = window_frames - overlap
        starts = [0]
        while more_windows(starts[-1], len(samples)):
            starts.append(starts[-1] + hop)
        tokens, margin, windows, fresh = [], np.inf, [], []
        state, reached = {}, 0
        for k, start in enumerate(starts):
            window = window_io_of(samples[start * frame:start * frame + SAMPLES], pre_ref, enc_ref, integer)
            windows.append(window)
            encoded, frames = window[4], window[5]
            valid = min(frames, encoded.shape[2])
            end = min(valid, starts[k + 1] + overlap // 2 - start) if k + 1 < len(starts) else valid
            begin = max(reached - start, 0)
            found, m = tdt_reference(encoded[0], end, dec_ref, joint_ref, blank, state=state, start=begin)
            reached = start + state["t"]
            margin = min(margin, m)
            for tok, f, d, prob in found:
                g = start + f
                tokens.append({"token": VOCAB[tok], "start": g * frame / 16000, "end": (g + max(d, 1)) * frame / 16000})
            # What the same frames give from a fresh state, to be sure that
            # the fixture tells the two apart.
            alone, _ = tdt_reference(encoded[0], end, dec_ref, joint_ref, blank, start=begin)
            fresh.append([(tok, f) for tok, f, d, prob in alone] != [(tok, f) for tok, f, d, prob in found])
        return tokens, margin, windows, fresh

    by_samples = lambda start, count: start * frame + SAMPLES < count
    tokens, margin, window_io, fresh = recognized(audio, window_frames, by_samples)
    if not any(fresh[1:]):
        sys.exit("the tiny network hears the same with and without the state carried between windows")
    # The integer products move the encoding by about a percent; the tokens
    # must not move with it.
    if recognized(audio, window_frames, by_samples, integer=True)[0] != tokens:
        sys.exit("the tiny network hears otherwise with the activations rounded as the integer products round them")
    # Audio of a window's length, and a sample more or fewer: one window, two,
    # one. Counting whole frames of the window (25) for a window of 26 frames
    # would run a second window on the window's length; it must hear otherwise.
    edges = []
    for count in (SAMPLES - 1, SAMPLES, SAMPLES + 1):
        found, m, windows, _ = recognized(audio[:count], window_frames, by_samples)
        margin = min(margin, m)
        edges.append({"samples": count, "windows": len(windows), "tokens": found})
    by_whole_frames = lambda start, count: (start + SAMPLES // frame) * frame < count
    split, _, _, _ = recognized(audio[:SAMPLES], SAMPLES // frame, by_whole_frames)
    if split == edges[1]["tokens"]:
        sys.exit("the tiny network hears a window's length the same in one window and in two")
    words = []
    for tok in tokens:
        piece = tok["token"]
        if piece.startswith("\u2581") or not words:
            words.append({"text": piece.lstrip("\u2581"), "start": tok["start"], "end": tok["end"]})
        else:
            words[-1]["text"] += piece
            words[-1]["end"] = tok["end"]
    expected = os.path.join(root, "expected")
    os.makedirs(expected, exist_ok=True)
    padded, length, mel, mel_length, encoded, frames = window_io[0]
    write_values(os.path.join(root, "parakeet-ultra", "Preprocessor.mlmodelc"), [("audio_signal", padded[None]), ("audio_length", i32([length]))],
                 [("mel", mel.astype(np.float32)), ("mel_length", i32([mel_length]))], 2e-3)
    for folder, name in ((ultra, "Encoder.mlmodelc"), (legacy, "Encoder_v2.mlmodelc")):
        integer = enc_ref(mel, mel_length, True)[0]
        write_values(os.path.join(folder, name), [("mel", mel.astype(np.float32)), ("mel_length", i32([mel_length]))],
                     [("encoder", encoded.astype(np.float32)), ("encoder_length", i32([frames]))], 2e-3,
                     [("encoder", integer.astype(np.float32)), ("encoder_length", i32([frames]))])
    with open(os.path.join(expected, "transcript.json"), "w", encoding="utf-8") as f:
        json.dump({"tokens": tokens, "words": words, "margin": margin, "windows": len(window_io)}, f, ensure_ascii=False)
    with open(os.path.join(expected, "edges.json"), "w", encoding="utf-8") as f:
        json.dump(edges, f, ensure_ascii=False)
    with open(os.path.join(expected, "audio.f32"), "wb") as f:
        f.write(audio.astype("<f4").tobytes())
    return margin


def write_real_shape_encoder(root, layers=24, weights="mixed"):
    """An encoder of the real one's shapes with random weights: 128 mel
    features over 1501 frames, subsampling by 8 with 256 channels, 24 layers
    of width 1024 (feed-forward 4096, 8 heads, convolution kernel 9), its
    weights of the kinds `weights` names (see encoder)."""
    global rng
    rng = np.random.default_rng(1)
    encoder(root, "Encoder.mlmodelc", 1, short=False, mels=128, frames=1501, width=1024, channels=256, heads=8,
            layers=layers, stages=2, kernel=9, weights=weights)


# A random encoder's frames are too much alike for a random joint network
# to vary its decision (left to chance, it said blank at every step of the
# benchmark's windows). At the real shapes it is made to emit a token at
# every step and move on by 4 frames: 47 tokens a 15-s window, so 47 joint
# and 47 prediction steps, near what we expect of the real model over a
# track that carries speech half of the time (some 24 tokens and 90 joint
# steps a window, by our estimate).
REAL_BLANK_BIAS = -10.0
REAL_DURATION_BIAS = [0, 0, 0, 0, 6.0]


def write_real_shape_package(root, layers=24, weights="int8"):
    """A whole speech package of the real shapes with random weights: the
    preprocessor (15-s windows, 128 mel features, 512-point transform), the
    encoder with weights of the kinds `weights` names, the prediction network (two LSTM layers of 640) and the joint
    network (1024 and 640 into 640, 8192 tokens, the blank and 5
    durations), and a vocabulary of 8192 pieces. Each program folder has a
    placeholder coremldata.bin, as the package lists one."""
    os.makedirs(root, exist_ok=True)
    preprocessor(root, samples=240000, fft=512, mels=128)
    write_real_shape_encoder(root, layers, weights)
    vocab = 8193
    decoder(root, hidden=640, vocab=vocab, scale=1 / math.sqrt(640))
    joint(root, width=1024, hidden=640, units=640, vocab=vocab,
          scales=(1 / math.sqrt(1024), 1 / math.sqrt(640), 1 / math.sqrt(640)), blank_bias=REAL_BLANK_BIAS,
          duration_bias=REAL_DURATION_BIAS)
    for name in ("Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"):
        with open(os.path.join(root, name, "coremldata.bin"), "wb") as f:
            f.write(bytes(512))
    pieces = {str(i): ("\u2581" if i % 3 == 0 else "") + "w%d" % i for i in range(vocab - 1)}
    pieces["0"] = "<unk>"
    with open(os.path.join(root, "parakeet_vocab.json"), "w", encoding="utf-8") as f:
        json.dump(pieces, f, ensure_ascii=False)


def layers_and_weights(default_weights):
    """The optional LAYERS and WEIGHTS after OUT."""
    layers = int(sys.argv[3]) if len(sys.argv) > 3 else 24
    weights = sys.argv[4] if len(sys.argv) > 4 else default_weights
    if weights not in ("mixed", "int8", "half"):
        sys.exit(__doc__)
    return layers, weights


def main():
    if len(sys.argv) in (3, 4, 5) and sys.argv[1] == "--encoder":
        write_real_shape_encoder(sys.argv[2], *layers_and_weights("mixed"))
        return
    if len(sys.argv) in (3, 4, 5) and sys.argv[1] == "--package":
        write_real_shape_package(sys.argv[2], *layers_and_weights("int8"))
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    write_op_cases(os.path.join(root, "ops"))
    margin = write_speech_packages(os.path.join(root, "speech"))
    if margin < 1e-2:
        sys.exit("the tiny network's decisions are too close to call (margin %g)" % margin)


if __name__ == "__main__":
    main()
