#!/usr/bin/env python3
"""What a screenshot of the window shows of the sessions card, read from its
pixels (no OCR): the colours are those of src/ui/sessions_panel.cpp and of the
secondary button in src/ui/widgets.hpp.

  window_pixels.py bar SHOT     prints "LEFT RIGHT Y FRACTION" of each
                                transfer's progress bar, one line each
  window_pixels.py button SHOT  prints "X Y", the centre of the cut-off
                                button of the session above the first bar
  window_pixels.py frame-at X Y SHOT
                                whether a button's frame surrounds X Y

Exits 1 when the screenshot shows no such thing.
"""
import subprocess
import sys

TRACK = (0xE6, 0xED, 0xF5)  # the bar's track
FILL = (0x00, 0x5F, 0xB8)  # the bar's filled part
BUTTON_BORDER = (0x9E, 0xC0, 0xE3)  # the secondary button's frame
MIN_BAR = 300  # pixels; wider than any button of that blue


def read(path):
    """The screenshot as (width, height, rows of RGB bytes)."""
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                         capture_output=True).stdout
    # P6 header: magic, width, height, maximum, each after white space.
    fields, pos = [], 0
    while len(fields) < 4:
        while ppm[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[pos:end])
        pos = end
    pos += 1
    width, height = int(fields[1]), int(fields[2])
    data = ppm[pos:]
    stride = width * 3
    return width, height, [data[y * stride:(y + 1) * stride] for y in range(height)]


def pixel(row, x):
    return tuple(row[3 * x:3 * x + 3])


def bar_runs(width, row):
    """The stretches of a row that are fill followed by track, as
    (left, right, filled pixels)."""
    if bytes(TRACK) not in row and bytes(FILL) not in row:
        return []
    runs, x = [], 0
    while x < width:
        if pixel(row, x) not in (FILL, TRACK):
            x += 1
            continue
        left, filled = x, 0
        while x < width and pixel(row, x) == FILL:
            filled += 1
            x += 1
        # The fill's rounded end blends into the track over a few pixels.
        blend = 0
        while filled and blend < 6 and x + blend < width and \
                pixel(row, x + blend) not in (FILL, TRACK):
            blend += 1
        if blend < 6 and x + blend < width and pixel(row, x + blend) == TRACK:
            filled += blend // 2
            x += blend
        while x < width and pixel(row, x) == TRACK:
            x += 1
        if x - left >= MIN_BAR:
            runs.append((left, x, filled))
    return runs


def bars(width, height, rows):
    """Each bar once, by its widest scan line (its rounded ends make the
    others shorter): (left, right, y, fraction)."""
    found, open_bars = [], []  # open: [rows of (left, right, y, filled)]
    for y in range(height):
        runs = bar_runs(width, rows[y])
        still_open = []
        for lines in open_bars:
            last = lines[-1]
            touching = [r for r in runs if r[0] < last[1] and last[0] < r[1]]
            if touching:
                lines.append((*touching[0][:2], y, touching[0][2]))
                runs.remove(touching[0])
                still_open.append(lines)
            else:
                found.append(lines)
        open_bars = still_open + [[(r[0], r[1], y, r[2])] for r in runs]
    found += open_bars
    result = []
    for lines in found:
        widest = max(r - l for l, r, _, _ in lines)
        full = [line for line in lines if line[1] - line[0] == widest]
        left, right, y, filled = full[len(full) // 2]
        result.append((left, right, y, filled / (right - left)))
    return sorted(result, key=lambda b: b[2])


def near(colour, want, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, want))


def button_above(rows, bar):
    """The centre of the button whose right edge lines up with the bar's,
    found by its frame's bottom and top edges above the bar."""
    left, right, y_bar, _ = bar
    x = right - 30
    edges, y, inside = [], y_bar - 6, False
    while y > 0 and len(edges) < 2 and y_bar - y < 200:
        hit = near(pixel(rows[y], x), BUTTON_BORDER)
        if hit and not inside:
            edges.append(y)
        inside = hit
        y -= 1
    if len(edges) < 2:
        return None
    bottom, top = edges
    # The frame's left edge on the middle line.
    middle = (top + bottom) // 2
    x_left = x
    while x_left > left and not near(pixel(rows[middle], x_left), BUTTON_BORDER):
        x_left -= 1
    return (x_left + right) // 2, middle


def frame_around(rows, x, y, reach=40):
    """Whether a button's frame lies both above and below (x, y)."""
    up = any(near(pixel(rows[y - d], x), BUTTON_BORDER) for d in range(reach) if y - d >= 0)
    down = any(near(pixel(rows[y + d], x), BUTTON_BORDER) for d in range(reach)
               if y + d < len(rows))
    return up and down


def main():
    what = sys.argv[1]
    if what == "frame-at":
        _, _, rows = read(sys.argv[4])
        return 0 if frame_around(rows, int(sys.argv[2]), int(sys.argv[3])) else 1
    path = sys.argv[2]
    width, height, rows = read(path)
    found = bars(width, height, rows)
    if not found:
        return 1
    if what == "bar":
        for left, right, y, fraction in found:
            print(left, right, y, f"{fraction:.4f}")
        return 0
    centre = button_above(rows, found[0])
    if centre is None:
        return 1
    print(*centre)
    return 0


if __name__ == "__main__":
    sys.exit(main())
