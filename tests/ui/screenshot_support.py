"""Reading screenshots of the virtual display (xwd, converted to PPM)."""


def read_ppm(path):
    """Width, height and a pixel(x, y) -> (r, g, b) function of a P6 file."""
    with open(path, "rb") as f:
        return parse_ppm(f.read())


def parse_ppm(data):
    """Width, height and a pixel(x, y) -> (r, g, b) function of P6 bytes."""
    fields, pos = [], 0
    while len(fields) < 4:  # P6 width height maxval; blanks and comments between
        while data[pos:pos + 1].isspace() or data[pos:pos + 1] == b"#":
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos)
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    width, height = int(fields[1]), int(fields[2])

    def pixel(x, y):
        p = pos + 3 * (width * y + x)
        return data[p], data[p + 1], data[p + 2]

    return width, height, pixel
