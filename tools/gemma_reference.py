#!/usr/bin/env python3
"""The Gemma 4 text forward pass in plain numpy (float64), as an independent
reference for the C++ runtime: reads a model folder (config.json and the
safetensors files), runs every prompt over its whole length at once with
explicit masks, and writes the logits of every position as JSON:

  {"prompts": [{"tokens": [...], "logits": [[... one row a position ...]]}]}
"""
import argparse
import json
import math
import os
import struct

import numpy as np

PREFIX = "language_model.model."


def read_safetensors(path):
    with open(path, "rb") as f:
        data = f.read()
    (length,) = struct.unpack("<Q", data[:8])
    header = json.loads(data[8:8 + length])
    body = memoryview(data)[8 + length:]
    tensors = {}
    for name, info in header.items():
        if name == "__metadata__":
            continue
        begin, end = info["data_offsets"]
        raw = np.frombuffer(body[begin:end], dtype={"U32": "<u4", "BF16": "<u2", "F32": "<f4", "F16": "<f2"}[info["dtype"]])
        if info["dtype"] == "BF16":
            raw = (raw.astype(np.uint32) << 16).view(np.float32)
        tensors[name] = raw.reshape(info["shape"]).astype(np.float64) if info["dtype"] != "U32" else raw.reshape(info["shape"])
    return tensors


def unpack(words, bits):
    """Element 32/bits·k + j of a row sits in bits j·bits … of word k, lowest first."""
    per_word = 32 // bits
    shifts = np.arange(per_word, dtype=np.uint32) * bits
    values = (words[..., None] >> shifts) & ((1 << bits) - 1)
    return values.reshape(words.shape[0], words.shape[1] * per_word).astype(np.float64)


class Weights:
    """The tensors, with the configuration's "quantization" block: the
    package's group size and bits, and a module's own where the block maps
    its path to settings of its own (False: not quantized)."""

    def __init__(self, tensors, quantization):
        self.t, self.quantization = tensors, quantization

    def matrix(self, module):
        own = self.quantization.get(module)
        if own is not False and module + ".scales" in self.t:
            settings = own if isinstance(own, dict) else self.quantization
            group_size, bits = settings["group_size"], settings["bits"]
            q = unpack(self.t[module + ".weight"], bits)
            scales = np.repeat(self.t[module + ".scales"], group_size, axis=1)
            biases = np.repeat(self.t[module + ".biases"], group_size, axis=1)
            return scales * q + biases
        return self.t[module + ".weight"]

    def vector(self, name):
        return self.t[name]


def bf16_round(x):
    bits = np.array([x], dtype=np.float32).view(np.uint32).astype(np.uint64)
    rounded = ((bits + 0x7FFF + ((bits >> 16) & 1)) >> 16) << 16
    return float(rounded.astype(np.uint32).view(np.float32)[0])


def rms_norm(x, weight, eps):
    y = x / np.sqrt(np.mean(x * x, axis=-1, keepdims=True) + eps)
    return y * weight if weight is not None else y


def gelu_tanh(x):
    return 0.5 * x * (1.0 + np.tanh(math.sqrt(2.0 / math.pi) * (x + 0.044715 * x ** 3)))


def rope(x, positions, frequencies):
    """Rotate-half pairs (j, j + D/2) with angle position·f_j; x is [T, heads, D]."""
    half = x.shape[-1] // 2
    angles = positions[:, None] * frequencies[None, :]
    cos = np.cos(angles)[:, None, :]
    sin = np.sin(angles)[:, None, :]
    a, b = x[..., :half], x[..., half:]
    return np.concatenate([a * cos - b * sin, a * sin + b * cos], axis=-1)


def frequencies(config, full):
    if full:
        params = config["rope_parameters"]["full_attention"]
        d = config["global_head_dim"]
        rotated = int(params.get("partial_rotary_factor", 1.0) * d / 2)
        f = np.zeros(d // 2)
        j = np.arange(rotated)
        f[:rotated] = params["rope_theta"] ** (-2.0 * j / d)
        return f
    params = config["rope_parameters"]["sliding_attention"]
    d = config["head_dim"]
    j = np.arange(d // 2)
    return params["rope_theta"] ** (-2.0 * j / d)


def forward(config, w, tokens):
    H = config["hidden_size"]
    L = config["num_hidden_layers"]
    P = config["hidden_size_per_layer_input"]
    eps = config["rms_norm_eps"]
    heads = config["num_attention_heads"]
    kv_heads = config["num_key_value_heads"]
    window = config["sliding_window"]
    first_shared = L - config["num_kv_shared_layers"]
    T = len(tokens)
    positions = np.arange(T, dtype=np.float64)
    tokens = np.array(tokens)

    embed = w.matrix(PREFIX + "embed_tokens")
    h = embed[tokens] * bf16_round(math.sqrt(H))
    t = w.matrix(PREFIX + "embed_tokens_per_layer")[tokens].reshape(T, L, P) * math.sqrt(P)
    u = (h @ w.matrix(PREFIX + "per_layer_model_projection").T) * H ** -0.5
    u = rms_norm(u.reshape(T, L, P), w.vector(PREFIX + "per_layer_projection_norm.weight"), eps)
    per_layer = (u + t) * 2 ** -0.5

    i = positions[:, None]
    j = positions[None, :]
    full_mask = j <= i
    sliding_mask = (i - j >= 0) & (i - j < window)
    stored = {}
    for layer in range(L):
        base = f"{PREFIX}layers.{layer}."
        full = config["layer_types"][layer] == "full_attention"
        d = config["global_head_dim"] if full else config["head_dim"]
        f = frequencies(config, full)
        a = rms_norm(h, w.vector(base + "input_layernorm.weight"), eps)
        q = (a @ w.matrix(base + "self_attn.q_proj").T).reshape(T, heads, d)
        q = rope(rms_norm(q, w.vector(base + "self_attn.q_norm.weight"), eps), positions, f)
        if layer < first_shared:
            k = (a @ w.matrix(base + "self_attn.k_proj").T).reshape(T, kv_heads, d)
            v = (a @ w.matrix(base + "self_attn.v_proj").T).reshape(T, kv_heads, d)
            k = rope(rms_norm(k, w.vector(base + "self_attn.k_norm.weight"), eps), positions, f)
            v = rms_norm(v, None, eps)
            stored[config["layer_types"][layer]] = (k, v)
        else:
            k, v = stored[config["layer_types"][layer]]
        mask = full_mask if full else sliding_mask
        out = np.zeros((T, heads, d))
        for head in range(heads):
            g = head // (heads // kv_heads)
            scores = q[:, head, :] @ k[:, g, :].T
            scores = np.where(mask, scores, -np.inf)
            scores = np.exp(scores - scores.max(axis=1, keepdims=True))
            scores /= scores.sum(axis=1, keepdims=True)
            out[:, head, :] = scores @ v[:, g, :]
        o = out.reshape(T, heads * d) @ w.matrix(base + "self_attn.o_proj").T
        h = h + rms_norm(o, w.vector(base + "post_attention_layernorm.weight"), eps)
        m = rms_norm(h, w.vector(base + "pre_feedforward_layernorm.weight"), eps)
        gate = gelu_tanh(m @ w.matrix(base + "mlp.gate_proj").T)
        up = m @ w.matrix(base + "mlp.up_proj").T
        ff = (gate * up) @ w.matrix(base + "mlp.down_proj").T
        h = h + rms_norm(ff, w.vector(base + "post_feedforward_layernorm.weight"), eps)
        g = gelu_tanh(h @ w.matrix(base + "per_layer_input_gate").T) * per_layer[:, layer, :]
        h = h + rms_norm(g @ w.matrix(base + "per_layer_projection").T,
                         w.vector(base + "post_per_layer_input_norm.weight"), eps)
        h = h * w.vector(base + "layer_scalar")[0]
    z = rms_norm(h, w.vector(PREFIX + "norm.weight"), eps)
    logits = z @ embed.T
    cap = config["final_logit_softcapping"]
    return cap * np.tanh(logits / cap)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--model", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--prompt", action="append", required=True,
                        help="comma-separated token ids; may be given several times")
    args = parser.parse_args()
    with open(os.path.join(args.model, "config.json")) as f:
        top = json.load(f)
    config = top["text_config"]
    w = Weights(read_safetensors(os.path.join(args.model, "model.safetensors")), top["quantization"])
    result = {"prompts": []}
    for prompt in args.prompt:
        tokens = [int(x) for x in prompt.split(",")]
        result["prompts"].append({"tokens": tokens, "logits": forward(config, w, tokens).tolist()})
    with open(args.out, "w") as f:
        json.dump(result, f)


if __name__ == "__main__":
    main()
