#!/usr/bin/env python3
"""Writes a reproducible plug-in folder for the packaging benchmark.

make_plugin_folder.py <folder> [total MiB] [file count]

About 90 % of the bytes are JavaScript-like text (identifiers, keywords,
strings and numbers drawn from a seeded generator, so it compresses about as
well as real bundles), the rest PNG images with noisy pixels, spread over
nested folders, plus manifest.json.
"""
import os
import random
import struct
import sys
import zlib

KEYWORDS = ["const", "let", "function", "return", "if", "else", "for", "while", "new",
            "this", "await", "async", "import", "export", "default", "null", "true", "false"]


def js_text(rng: random.Random, size: int, words: list) -> bytes:
    parts = []
    n = 0
    while n < size:
        kind = rng.random()
        if kind < 0.35:
            line = f"  {rng.choice(KEYWORDS)} {rng.choice(words)} = {rng.choice(words)}({rng.randint(0, 99)}, '{rng.choice(words)}');\n"
        elif kind < 0.6:
            line = f"function {rng.choice(words)}{rng.choice(words).title()}({rng.choice(words)}, {rng.choice(words)}) {{\n"
        elif kind < 0.8:
            line = f"  if ({rng.choice(words)}.{rng.choice(words)} !== {rng.randint(0, 999)}) return {rng.choice(words)};\n"
        else:
            line = "}\n"
        parts.append(line)
        n += len(line)
    return "".join(parts).encode()[:size]


def png(rng: random.Random, width: int, height: int) -> bytes:
    def chunk(tag: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
    rows = bytearray()
    for _ in range(height):
        rows.append(0)
        rows += rng.randbytes(width * 4)
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b"")


def main() -> None:
    root = sys.argv[1]
    total = int(float(sys.argv[2]) * 1024 * 1024) if len(sys.argv) > 2 else 100 * 1024 * 1024
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 5000
    rng = random.Random(20240601)
    words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(3, 12)))
             for _ in range(500)]
    png_count = count // 10
    js_count = count - png_count - 1
    js_bytes = total * 9 // 10
    png_side = max(8, int(((total - js_bytes) / max(png_count, 1) / 4) ** 0.5))
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "manifest.json"), "w") as f:
        f.write('{"manifest_version": 1, "version": "1.0.0", "type": "APP"}')
    for i in range(js_count):
        folder = os.path.join(root, "js", f"chunk{i % 40:02d}", f"part{i % 7}")
        os.makedirs(folder, exist_ok=True)
        size = max(200, int(rng.expovariate(1.0) * js_bytes / js_count))
        with open(os.path.join(folder, f"module{i:05d}.js"), "wb") as f:
            f.write(js_text(rng, size, words))
    for i in range(png_count):
        folder = os.path.join(root, "image", f"set{i % 10}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"icon{i:04d}.png"), "wb") as f:
            f.write(png(rng, png_side, png_side))


if __name__ == "__main__":
    main()
