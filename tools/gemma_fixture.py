#!/usr/bin/env python3
"""Writes a Gemma 4 text model with random weights in the exact form of the
MLX 4-bit packages: config.json (nested text config, "quantization"),
model.safetensors with its index (the package's tensor names, U32 weights
packed eight nibbles a word, lowest first, BF16 scales, biases and norms),
tokenizer.json, tokenizer_config.json and chat_template.jinja.

Shapes: "tiny" for tests (hidden 128, six layers of both kinds, a sliding
window of 8, KV sharing, a double-wide MLP, per-layer inputs, grouped
queries); "tiny-e2b" and "tiny-e4b", tiny matrices in the real packages'
layers (35 and 42 of them, the same kinds and KV sharing); "e2b" and "e4b"
for benchmarks at the real sizes.

--names-from INDEX writes exactly the tensors that a published package's
model.safetensors.index.json lists: the text model's from the configuration,
the audio and vision towers' as small stand-ins of plausible types, which the
text model never reads. --mixed-quantization gives some modules settings of
their own in the configuration's "quantization" block, as mixed conversions
do: an 8-bit embedding in groups of 32, an unquantized per-layer projection
(false), and a tower module of a width the text model never reads.

Variants for the loader's error tests: --drop NAME leaves a tensor out,
--misshape NAME writes it one row short.

--words FILE gives the tokenizer merges toward a token for every piece of
up to four characters of each word listed in FILE (one word a line), the
word marker counting as one. The whole text is one word to this tokenizer,
so pieces compete for their characters and text of those words comes to
about three tokens a word, somewhat more than a real vocabulary of this size
gives; without it, words that are not among a few merges are spelled out
letter by letter. --tokenizer-only writes only the tokenizer files, beside
weights already written.
"""
import argparse
import json
import math
import os
import struct

import numpy as np

PREFIX = "language_model.model."

SHAPES = {
    "tiny": dict(hidden_size=128, num_hidden_layers=6, intermediate_size=256, num_attention_heads=4,
                 num_key_value_heads=2, head_dim=32, global_head_dim=64, num_kv_shared_layers=2,
                 use_double_wide_mlp=True, hidden_size_per_layer_input=64, vocab_size=512,
                 vocab_size_per_layer_input=512, sliding_window=8,
                 layer_types=["sliding_attention", "sliding_attention", "full_attention",
                              "sliding_attention", "sliding_attention", "full_attention"]),
    "e2b": dict(hidden_size=1536, num_hidden_layers=35, intermediate_size=6144, num_attention_heads=8,
                num_key_value_heads=1, head_dim=256, global_head_dim=512, num_kv_shared_layers=20,
                use_double_wide_mlp=True, hidden_size_per_layer_input=256, vocab_size=262144,
                vocab_size_per_layer_input=262144, sliding_window=512,
                layer_types=(["sliding_attention"] * 4 + ["full_attention"]) * 7),
    "e4b": dict(hidden_size=2560, num_hidden_layers=42, intermediate_size=10240, num_attention_heads=8,
                num_key_value_heads=2, head_dim=256, global_head_dim=512, num_kv_shared_layers=18,
                use_double_wide_mlp=False, hidden_size_per_layer_input=256, vocab_size=262144,
                vocab_size_per_layer_input=262144, sliding_window=512,
                layer_types=(["sliding_attention"] * 5 + ["full_attention"]) * 7),
    "tiny-e2b": dict(hidden_size=64, num_hidden_layers=35, intermediate_size=128, num_attention_heads=2,
                     num_key_value_heads=1, head_dim=32, global_head_dim=64, num_kv_shared_layers=20,
                     use_double_wide_mlp=True, hidden_size_per_layer_input=64, vocab_size=512,
                     vocab_size_per_layer_input=512, sliding_window=8,
                     layer_types=(["sliding_attention"] * 4 + ["full_attention"]) * 7),
    "tiny-e4b": dict(hidden_size=64, num_hidden_layers=42, intermediate_size=128, num_attention_heads=2,
                     num_key_value_heads=2, head_dim=32, global_head_dim=64, num_kv_shared_layers=18,
                     use_double_wide_mlp=False, hidden_size_per_layer_input=64, vocab_size=512,
                     vocab_size_per_layer_input=512, sliding_window=8,
                     layer_types=(["sliding_attention"] * 5 + ["full_attention"]) * 7),
}

# The modules of --mixed-quantization with their own settings; False keeps a
# module unquantized.
MIXED_QUANTIZATION = {
    PREFIX + "embed_tokens": {"group_size": 32, "bits": 8},
    PREFIX + "per_layer_model_projection": False,
    "vision_tower.encoder.layers.0.mlp.down_proj.linear": {"group_size": 64, "bits": 6},
}

GROUP_SIZE = 64
BITS = 4

CHAT_TEMPLATE = (
    "{{ bos_token }}{% for message in messages %}"
    "<start_of_turn>{{ 'model' if message['role'] == 'assistant' else message['role'] }}\n"
    "{{ message['content'] | trim }}<end_of_turn>\n{% endfor %}"
    "{% if add_generation_prompt %}<start_of_turn>model\n{% endif %}"
)


def to_bf16(values):
    """float32 → bf16 bits, rounding to nearest even."""
    bits = np.ascontiguousarray(values, dtype=np.float32).view(np.uint32).astype(np.uint64)
    return ((bits + 0x7FFF + ((bits >> 16) & 1)) >> 16).astype(np.uint16)


def text_config(shape):
    config = dict(SHAPES[shape])
    config.update(
        model_type="gemma4_text", attention_bias=False, attention_k_eq_v=False, enable_moe_block=False,
        final_logit_softcapping=30.0, hidden_activation="gelu_pytorch_tanh", max_position_embeddings=131072,
        rms_norm_eps=1e-6, tie_word_embeddings=True,
        rope_parameters={
            "sliding_attention": {"rope_type": "default", "rope_theta": 10000.0},
            "full_attention": {"rope_type": "proportional", "partial_rotary_factor": 0.25,
                               "rope_theta": 1000000.0},
        })
    return config


class Tensor:
    def __init__(self, name, dtype, shape, make):
        self.name, self.dtype, self.shape, self.make = name, dtype, list(shape), make

    def nbytes(self):
        return int(np.prod(self.shape)) * (4 if self.dtype in ("U32", "F32") else 2)


def quantize_module(tensors, rng, module, out, inp, scale=1.0, misshape=None, drop=None, group_size=GROUP_SIZE,
                    bits=BITS):
    """A quantized module: weight U32 [out, in·bits/32], scales and biases
    BF16 [out, in/group_size]."""
    if inp % group_size:
        raise SystemExit(f"{module}: input size {inp} is not a multiple of the group size")
    amplitude = scale * math.sqrt(3.0 / inp)
    middle = ((1 << bits) - 1) / 2
    step = amplitude / middle

    def words(rows, cols):
        def make(row0, row1):
            return rng.integers(0, 2 ** 32, size=(row1 - row0, cols), dtype=np.uint64).astype(np.uint32)
        return make

    def scales(rows, cols):
        def make(row0, row1):
            return to_bf16(step * rng.uniform(0.5, 1.5, size=(row1 - row0, cols)))
        return make

    def biases(rows, cols):
        def make(row0, row1):
            return to_bf16(-middle * step * rng.uniform(0.8, 1.2, size=(row1 - row0, cols)))
        return make

    for suffix, dtype, cols, maker in (("weight", "U32", inp * bits // 32, words),
                                       ("scales", "BF16", inp // group_size, scales),
                                       ("biases", "BF16", inp // group_size, biases)):
        name = f"{module}.{suffix}"
        if name == drop:
            continue
        rows = out - 1 if name == misshape else out
        tensors.append(Tensor(name, dtype, [rows, cols], maker(rows, cols)))


def dense(tensors, rng, name, shape, mean, spread, misshape=None, drop=None):
    if name == drop:
        return
    if name == misshape:
        shape = [shape[0] - 1] + list(shape[1:])

    def make(row0, row1):
        rows = list(shape)
        rows[0] = row1 - row0
        return to_bf16(rng.normal(mean, spread, size=rows))
    tensors.append(Tensor(name, "BF16", shape, make))


def model_tensors(config, rng, drop=None, misshape=None, dense_ple_projection=False, overrides=None):
    overrides = overrides or {}

    def quantized(tensors, rng, module, out, inp, scale=1.0, **kw):
        """A linear module as `overrides` has it: quantized by its own
        settings or the package's, or (False) a dense BF16 matrix."""
        settings = overrides.get(module, {})
        if settings is False:
            dense(tensors, rng, module + ".weight", [out, inp], 0.0, scale / math.sqrt(inp), **kw)
        else:
            quantize_module(tensors, rng, module, out, inp, scale, group_size=settings.get("group_size", GROUP_SIZE),
                            bits=settings.get("bits", BITS), **kw)
    H = config["hidden_size"]
    L = config["num_hidden_layers"]
    P = config["hidden_size_per_layer_input"]
    V = config["vocab_size"]
    I = config["intermediate_size"]
    heads = config["num_attention_heads"]
    kv_heads = config["num_key_value_heads"]
    first_shared = L - config["num_kv_shared_layers"]
    tensors = []
    kw = dict(misshape=misshape, drop=drop)
    quantized(tensors, rng, PREFIX + "embed_tokens", V, H, scale=1.0 / math.sqrt(3.0 / H) / math.sqrt(H), **kw)
    quantized(tensors, rng, PREFIX + "embed_tokens_per_layer", config["vocab_size_per_layer_input"], L * P,
              scale=1.0 / math.sqrt(3.0 / (L * P)) / math.sqrt(P), **kw)
    if dense_ple_projection:
        overrides = dict(overrides, **{PREFIX + "per_layer_model_projection": False})
    quantized(tensors, rng, PREFIX + "per_layer_model_projection", L * P, H, **kw)
    dense(tensors, rng, PREFIX + "per_layer_projection_norm.weight", [P], 1.0, 0.2, **kw)
    dense(tensors, rng, PREFIX + "norm.weight", [H], 8.0, 2.0, **kw)
    for layer in range(L):
        full = config["layer_types"][layer] == "full_attention"
        d = config["global_head_dim"] if full else config["head_dim"]
        width = I * 2 if (config["use_double_wide_mlp"] and layer >= first_shared) else I
        base = f"{PREFIX}layers.{layer}."
        # Gains below 1: with queries and keys normed to 1 and no scale on
        # their product, the attention of random weights is all on one
        # position, and a layer's branch as large as its residual makes the
        # six layers chaotic; both multiplied any rounding a hundredfold, so
        # that a comparison with the reference told little beyond a fault of
        # the model's shape.
        for norm in ("input_layernorm", "pre_feedforward_layernorm"):
            dense(tensors, rng, base + norm + ".weight", [H], 1.0, 0.2, **kw)
        for norm in ("post_attention_layernorm", "post_feedforward_layernorm", "post_per_layer_input_norm"):
            dense(tensors, rng, base + norm + ".weight", [H], 0.25, 0.05, **kw)
        quantized(tensors, rng, base + "self_attn.q_proj", heads * d, H, **kw)
        if layer < first_shared:
            quantized(tensors, rng, base + "self_attn.k_proj", kv_heads * d, H, **kw)
            quantized(tensors, rng, base + "self_attn.v_proj", kv_heads * d, H, **kw)
            dense(tensors, rng, base + "self_attn.k_norm.weight", [d], 0.4, 0.08, **kw)
        quantized(tensors, rng, base + "self_attn.o_proj", H, heads * d, **kw)
        dense(tensors, rng, base + "self_attn.q_norm.weight", [d], 0.4, 0.08, **kw)
        quantized(tensors, rng, base + "mlp.gate_proj", width, H, **kw)
        quantized(tensors, rng, base + "mlp.up_proj", width, H, **kw)
        quantized(tensors, rng, base + "mlp.down_proj", H, width, **kw)
        quantized(tensors, rng, base + "per_layer_input_gate", P, H, **kw)
        quantized(tensors, rng, base + "per_layer_projection", H, P, **kw)
        if base + "layer_scalar" != drop:
            tensors.append(Tensor(base + "layer_scalar", "BF16", [1],
                                  lambda r0, r1: to_bf16(rng.uniform(0.5, 1.0, size=[1]))))
    return tensors


def listed_tensors(tensors, index_file, rng):
    """The tensors that `index_file` lists, in its order: the text model's as
    made (which must be exactly the listed ones), every other one a small
    stand-in: F32 scalars for the activation bounds, 4-bit modules where the
    list has scales, BF16 matrices and vectors otherwise."""
    with open(index_file) as f:
        names = list(json.load(f)["weight_map"])
    made = {t.name: t for t in tensors}
    listed = {name for name in names if name.startswith(PREFIX)}
    if listed != set(made):
        raise SystemExit(f"{index_file}: the text tensors differ; not made: {sorted(listed - set(made))[:5]}, "
                         f"not listed: {sorted(set(made) - listed)[:5]}")
    quantized_modules = {name[:-len(".scales")] for name in names if name.endswith(".scales")}

    def stand_in(name):
        module, _, suffix = name.rpartition(".")
        if suffix in ("input_max", "input_min", "output_max", "output_min"):
            return Tensor(name, "F32", [], lambda r0, r1: np.float32(rng.uniform(1, 10)))
        if module in quantized_modules:
            if suffix == "weight":
                return Tensor(name, "U32", [8, 8], lambda r0, r1: rng.integers(0, 2 ** 32, size=(r1 - r0, 8), dtype=np.uint64).astype(np.uint32))
            return Tensor(name, "BF16", [8, 1], lambda r0, r1: to_bf16(rng.normal(0, 0.1, size=(r1 - r0, 1))))
        shape = [8] if suffix in ("bias", "per_dim_scale") or name.endswith("norm.weight") else [8, 8]
        return Tensor(name, "BF16", shape, lambda r0, r1: to_bf16(rng.normal(0, 0.1, size=[r1 - r0] + shape[1:])))
    return [made[name] if name in made else stand_in(name) for name in names]


def write_safetensors(path, tensors):
    header = {"__metadata__": {"format": "mlx"}}
    offset = 0
    for t in tensors:
        header[t.name] = {"dtype": t.dtype, "shape": t.shape, "data_offsets": [offset, offset + t.nbytes()]}
        offset += t.nbytes()
    text = json.dumps(header, separators=(",", ":")).encode()
    text += b" " * (-(len(text) + 8) % 8)
    with open(path, "wb") as out:
        out.write(struct.pack("<Q", len(text)))
        out.write(text)
        for t in tensors:
            rows = t.shape[0] if t.shape else 1
            row_bytes = t.nbytes() // max(rows, 1)
            step = max(1, (64 << 20) // max(row_bytes, 1))
            for row0 in range(0, rows, step):
                out.write(np.ascontiguousarray(t.make(row0, min(rows, row0 + step))).tobytes())
    return offset


PIECE_CHARACTERS = 4


def word_pieces(word):
    """The pieces of a word with its marker, of up to PIECE_CHARACTERS each."""
    marked = "\u2581" + word
    return [marked[i:i + PIECE_CHARACTERS] for i in range(0, len(marked), PIECE_CHARACTERS)]


def tokenizer_files(folder, vocab_size, words=()):
    specials = ["<pad>", "<eos>", "<bos>", "<unk>", "<start_of_turn>", "<end_of_turn>"]
    vocab = {}
    for s in specials:
        vocab[s] = len(vocab)
    for b in range(256):
        vocab[f"<0x{b:02X}>"] = len(vocab)
    characters = "\u2581\nabcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789,.!?:;-'\"()" \
                 "абвгґдеєжзиіїйклмнопрстуфхцчшщьюяАБВГДЕЄЖЗИІЇЙКЛМНОПРСТУФХЦЧШЩЬЮЯ"
    for c in characters:
        vocab.setdefault(c, len(vocab))
    merges = []
    for word in ["\u2581the", "\u2581and", "\u2581we", "\u2581to", "ing", "\u2581та", "\u2581що", "ння"]:
        left = word[0]
        for c in word[1:]:
            merged = left + c
            if merged not in vocab:
                merges.append(f"{left} {c}")
                vocab[merged] = len(vocab)
            left = merged
    # The words' pieces grow as a trained vocabulary's do, every pair of
    # characters before any longer piece, each piece from its two halves, so
    # that a merge inside one piece seldom takes a character another needs.
    chains = {}
    for word in words:
        for c in word:
            vocab.setdefault(c, len(vocab))
        for piece in word_pieces(word):
            halves = [piece[i:i + 2] for i in range(0, len(piece), 2)]
            for half in halves:
                if len(half) == 2:
                    chains.setdefault(half, (half[0], half[1]))
            if len(halves) == 2:
                chains.setdefault(piece, (halves[0], halves[1]))
    for merged, (left, right) in sorted(chains.items(), key=lambda item: len(item[0])):
        if merged not in vocab:
            merges.append(f"{left} {right}")
            vocab[merged] = len(vocab)
    if len(vocab) > vocab_size:
        raise SystemExit("the tokenizer needs more entries than the vocabulary has")
    added = [{"id": vocab[s], "content": s, "single_word": False, "lstrip": False, "rstrip": False,
              "normalized": False, "special": True} for s in specials]
    tokenizer = {
        "version": "1.0", "truncation": None, "padding": None, "added_tokens": added,
        "normalizer": {"type": "Replace", "pattern": {"String": " "}, "content": "\u2581"},
        "pre_tokenizer": None,
        "post_processor": {
            "type": "TemplateProcessing",
            "single": [{"SpecialToken": {"id": "<bos>", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}}],
            "pair": [{"Sequence": {"id": "A", "type_id": 0}}, {"Sequence": {"id": "B", "type_id": 1}}],
            "special_tokens": {"<bos>": {"id": "<bos>", "ids": [vocab["<bos>"]], "tokens": ["<bos>"]}}},
        "decoder": {"type": "Sequence", "decoders": [
            {"type": "Replace", "pattern": {"String": "\u2581"}, "content": " "},
            {"type": "ByteFallback"}, {"type": "Fuse"}]},
        "model": {"type": "BPE", "dropout": None, "unk_token": "<unk>", "continuing_subword_prefix": None,
                  "end_of_word_suffix": None, "fuse_unk": True, "byte_fallback": True, "ignore_merges": False,
                  "vocab": vocab, "merges": merges},
    }
    with open(os.path.join(folder, "tokenizer.json"), "w", encoding="utf-8") as out:
        json.dump(tokenizer, out, ensure_ascii=False)
    with open(os.path.join(folder, "tokenizer_config.json"), "w", encoding="utf-8") as out:
        json.dump({"bos_token": "<bos>", "eos_token": "<eos>", "unk_token": "<unk>", "pad_token": "<pad>",
                   "add_bos_token": True}, out)
    with open(os.path.join(folder, "chat_template.jinja"), "w", encoding="utf-8") as out:
        out.write(CHAT_TEMPLATE)
    return vocab


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True)
    parser.add_argument("--shape", choices=sorted(SHAPES), default="tiny")
    parser.add_argument("--seed", type=int, default=17)
    parser.add_argument("--drop")
    parser.add_argument("--misshape")
    parser.add_argument("--dense-ple-projection", action="store_true",
                        help="write per_layer_model_projection as a BF16 matrix instead of 4-bit")
    parser.add_argument("--names-from", help="a package's model.safetensors.index.json whose tensors to write")
    parser.add_argument("--mixed-quantization", action="store_true",
                        help="give some modules quantization settings of their own")
    parser.add_argument("--words", help="a file of words (one a line) the tokenizer has pieces for")
    parser.add_argument("--tokenizer-only", action="store_true", help="write only the tokenizer files")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    config = text_config(args.shape)
    words = []
    if args.words:
        with open(args.words, encoding="utf-8") as listed:
            words = [line.strip() for line in listed if line.strip()]
    if args.tokenizer_only:
        tokenizer_files(args.out, config["vocab_size"], words)
        return
    rng = np.random.default_rng(args.seed)
    overrides = MIXED_QUANTIZATION if args.mixed_quantization else {}
    tensors = model_tensors(config, rng, drop=args.drop, misshape=args.misshape,
                            dense_ple_projection=args.dense_ple_projection, overrides=overrides)
    if args.names_from:
        tensors = listed_tensors(tensors, args.names_from, rng)
    total = write_safetensors(os.path.join(args.out, "model.safetensors"), tensors)
    index = {"metadata": {"total_size": total},
             "weight_map": {t.name: "model.safetensors" for t in tensors}}
    with open(os.path.join(args.out, "model.safetensors.index.json"), "w") as out:
        json.dump(index, out, indent=2, sort_keys=True)
    vocab = tokenizer_files(args.out, config["vocab_size"], words)
    top = {
        "architectures": ["Gemma4ForConditionalGeneration"], "model_type": "gemma4",
        "text_config": config,
        "vision_config": {"model_type": "gemma4_vision", "hidden_size": 768},
        "audio_config": {"model_type": "gemma4_audio", "hidden_size": 1024},
        "eos_token_id": [vocab["<eos>"], vocab["<end_of_turn>"]],
        "quantization": dict({"group_size": GROUP_SIZE, "bits": BITS}, **overrides),
        "quantization_config": dict({"group_size": GROUP_SIZE, "bits": BITS}, **overrides),
    }
    with open(os.path.join(args.out, "config.json"), "w") as out:
        json.dump(top, out, indent=2)


if __name__ == "__main__":
    main()
