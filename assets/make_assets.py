#!/usr/bin/python3
"""Draws the launcher's own art: the logo, the night background and the
application icon in every size the program ships. Deterministic: the same
script gives the same files (fixed random seed, no time or system input).

Needs python3-pil and python3-numpy (scripts/setup --all) and the Barlow
Condensed font that scripts/fetch-fonts puts in third_party/fonts.
Run from anywhere: assets/make_assets.py
"""

import os
import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
FONT = os.path.join(ROOT, "third_party", "fonts", "BarlowCondensed_700Bold.ttf")

ACCENT_TOP = (255, 195, 92)
ACCENT_BOTTOM = (232, 149, 42)
TEXT = (238, 242, 246)
ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]


def ridge(rng, width, base, roughness, octaves=7):
    """A mountain ridge: a sum of random sine octaves, heights in pixels."""
    x = np.arange(width, dtype=np.float64)
    y = np.zeros(width)
    amplitude = roughness
    wavelength = width / 1.5
    for _ in range(octaves):
        phase = rng.uniform(0, 2 * np.pi)
        y += amplitude * np.sin(2 * np.pi * x / wavelength + phase)
        # a second, skewed wave gives sharper, less regular peaks
        y += 0.5 * amplitude * np.abs(np.sin(np.pi * x / (wavelength * 0.73) + phase * 1.7))
        amplitude *= 0.5
        wavelength *= 0.47
    return base - y


def vertical_gradient(height, width, stops):
    """stops: list of (position 0..1, (r, g, b)); returns an HxWx3 float array."""
    positions = np.array([s[0] for s in stops])
    colours = np.array([s[1] for s in stops], dtype=np.float64)
    t = np.linspace(0, 1, height)
    column = np.stack([np.interp(t, positions, colours[:, c]) for c in range(3)], axis=1)
    return np.repeat(column[:, None, :], width, axis=1)


def night(width=1920, height=1080):
    rng = np.random.default_rng(20261215)
    sky = vertical_gradient(height, width, [
        (0.00, (6, 12, 30)),
        (0.35, (18, 34, 72)),
        (0.62, (52, 66, 112)),
        (0.74, (120, 96, 112)),
        (1.00, (40, 40, 64)),
    ])
    yy, xx = np.mgrid[0:height, 0:width].astype(np.float64)

    # A faint band of the galaxy across the sky.
    band = np.exp(-((yy - (0.55 * xx * 0.35 + 60)) / 120.0) ** 2)
    band_noise = np.asarray(
        Image.fromarray((rng.random((height // 16, width // 16)) * 255).astype(np.uint8))
        .resize((width, height), Image.BICUBIC), dtype=np.float64) / 255.0
    sky += (band * (0.4 + 0.6 * band_noise))[..., None] * np.array([28, 30, 46])

    # Stars: more and brighter high up.
    count = 2600
    sx = rng.integers(0, width, count)
    sy = (rng.random(count) ** 1.6 * height * 0.7).astype(int)
    brightness = rng.random(count) ** 3
    stars = np.zeros((height, width))
    stars[sy, sx] = 90 + 165 * brightness
    star_img = Image.fromarray(stars.clip(0, 255).astype(np.uint8)).filter(ImageFilter.GaussianBlur(0.6))
    stars = np.asarray(star_img, dtype=np.float64) * 2.2
    sky += stars[..., None] * np.array([0.95, 0.97, 1.0])

    # The moon and its halo, right of centre.
    mx, my, mr = width * 0.62, height * 0.24, 46.0
    d = np.hypot(xx - mx, yy - my)
    sky += (np.exp(-(d / 260.0) ** 2) * 60)[..., None] * np.array([0.9, 0.9, 1.0])
    sky += (np.exp(-(d / 90.0) ** 2) * 60)[..., None] * np.array([1.0, 0.98, 0.9])
    disc = np.clip(mr + 0.5 - d, 0, 1)
    craters = np.asarray(
        Image.fromarray((rng.random((12, 12)) * 255).astype(np.uint8)).resize((width, height), Image.BICUBIC),
        dtype=np.float64) / 255.0
    moon_colour = np.array([236, 232, 214]) * (0.86 + 0.14 * craters)[..., None]
    sky = sky * (1 - disc[..., None]) + moon_colour * disc[..., None]

    # Ridges from far to near: each darker and less blue-hazed.
    layers = [
        (0.62, 90, (58, 70, 108)),
        (0.70, 80, (36, 46, 78)),
        (0.80, 70, (20, 28, 50)),
        (0.90, 60, (9, 14, 26)),
    ]
    image = sky
    for i, (base, rough, colour) in enumerate(layers):
        top = ridge(rng, width, base * height, rough)
        mask = (yy >= top[None, :]).astype(np.float64)
        # soft mist at the foot of each far ridge
        # (measured from the layer's mean height, so columns don't streak)
        mist = np.clip((yy - (base * height - rough)) / (height * 0.22), 0, 1)
        fill = np.array(colour, dtype=np.float64)[None, None, :] * (1 - 0.35 * mist[..., None])
        if i < 2:
            fill += (1 - mist[..., None]) * np.array([10, 12, 20])
        image = image * (1 - mask[..., None]) + fill * mask[..., None]
        if i == 2:
            # warm lights of a hill town on the third ridge
            for _ in range(26):
                lx = int(rng.normal(width * 0.40, 60))
                ly = int(top[min(max(lx, 0), width - 1)] + rng.uniform(6, 40))
                lr = rng.uniform(0.5, 1.1)
                glow = np.exp(-(np.hypot(xx - lx, yy - ly) / (lr * 4)) ** 2)
                image += glow[..., None] * np.array([255, 170, 70]) * 0.8

    # Pines on the nearest ridge.
    img = Image.fromarray(image.clip(0, 255).astype(np.uint8))
    draw = ImageDraw.Draw(img)
    near = ridge(np.random.default_rng(7), width, 0.93 * height, 40)
    for x in range(0, width, 9):
        if rng.random() < 0.55:
            h = rng.uniform(18, 70)
            w = h * 0.32
            base_y = near[x] + 8
            draw.polygon([(x - w, base_y), (x + w, base_y), (x, base_y - h)], fill=(5, 9, 16))
    draw.rectangle([0, int(near.max()) + 6, width, height], fill=(5, 9, 16))
    return img


def emblem(size):
    """The emblem: a faceted gem in the accent colours, square RGBA."""
    scale = 4
    s = size * scale
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    draw = ImageDraw.Draw(img)
    c = s / 2
    top, bottom, side = s * 0.06, s * 0.94, s * 0.40
    outline = [(c, top), (c + side, s * 0.38), (c, bottom), (c - side, s * 0.38)]
    draw.polygon(outline, fill=ACCENT_BOTTOM + (255,))
    draw.polygon([(c, top), (c + side, s * 0.38), (c, s * 0.50), (c - side, s * 0.38)], fill=ACCENT_TOP + (255,))
    draw.polygon([(c, s * 0.50), (c + side, s * 0.38), (c, bottom)], fill=(196, 112, 28, 255))
    inner = s * 0.14
    draw.polygon([(c, s * 0.30), (c + inner, s * 0.42), (c, s * 0.66), (c - inner, s * 0.42)], fill=(26, 16, 4, 255))
    return img.resize((size, size), Image.LANCZOS)


def logo(height=104):
    """The logo at twice its drawn height (52): emblem and word mark."""
    font = ImageFont.truetype(FONT, int(height * 0.78))
    word = "KORVESSAN"
    spacing = height * 0.06
    widths = [font.getlength(ch) for ch in word]
    text_width = int(sum(widths) + spacing * (len(word) - 1))
    gap = int(height * 0.22)
    img = Image.new("RGBA", (height + gap + text_width + 4, height), (0, 0, 0, 0))
    img.alpha_composite(emblem(height), (0, 0))
    draw = ImageDraw.Draw(img)
    x = height + gap
    ascent, descent = font.getmetrics()
    y = (height - ascent) / 2 + height * 0.05
    for ch, w in zip(word, widths):
        draw.text((x, y), ch, font=font, fill=TEXT + (255,))
        x += w + spacing
    return img


def icon(size):
    """The application icon: the emblem on a dark rounded square."""
    scale = 4
    s = size * scale
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    draw = ImageDraw.Draw(img)
    draw.rounded_rectangle([0, 0, s - 1, s - 1], radius=s * 0.2, fill=(17, 29, 43, 255),
                           outline=(46, 60, 78, 255), width=max(scale, s // 64))
    img = img.resize((size, size), Image.LANCZOS)
    inset = max(1, round(size * 0.14))
    img.alpha_composite(emblem(size - 2 * inset), (inset, inset))
    return img


def main():
    night().save(os.path.join(HERE, "night.jpg"), quality=90, optimize=True)
    logo().save(os.path.join(HERE, "logo.png"), optimize=True)
    icon_dir = os.path.join(HERE, "icon")
    os.makedirs(icon_dir, exist_ok=True)
    images = {size: icon(size) for size in ICON_SIZES}
    for size, img in images.items():
        img.save(os.path.join(icon_dir, f"icon_{size}.png"), optimize=True)
    images[256].save(os.path.join(icon_dir, "quenrith_launcher.ico"),
                     sizes=[(s, s) for s in ICON_SIZES])


if __name__ == "__main__":
    main()
