#!/usr/bin/env python3
"""Cuts the blocks of a raw multiblock grid file into more blocks: the same grid, more links.

A block boundary is an artefact of how a grid was made; the same grid cut into more blocks must
give the same flow. This script makes such grids from any version-2.5 grid file (tarvel's, or
bench/grid_family.py's): each cut splits a block at one of its node planes into two blocks that
share that plane, and afterwards every face that was a block link, and every new cut face, is
linked again to the face whose nodes it shares, with the orientation that the pair of face
numbers implies (the solver's rule); a face that was a wall, far field or symmetry plane keeps
its code on every part. The coordinates are copied as text, so the cut grid has the very same
nodes.

Usage: bench/split_grid.py IN.mxg OUT.mxg --cut CUT [--cut CUT ...]
  CUT  B:A:N   block B (1-based, numbered as the blocks stand when this cut is made) cut at its
               node N along axis A (i, j or k), 1 < N < the block's node count along A; the part
               holding nodes 1..N keeps the number B, the part holding N.. is appended at the end
       all:A:N every block that has more than N nodes along A is cut there (a cut across blocks)
Cuts are made in the order given. Exits with a message when a link cannot be matched (periodic
or non-matching faces are not handled: they are refused).
"""
import argparse
import sys

# The neighbour cell across a link between receiving face F and face F' (1..6): for each axis a'
# of the neighbour, +1..+3 the receiving cell's i, j or k, +4 the depth, negatives N' + 1 minus
# that value. The solver's table.
LINK_TERMS = [
    [[+4, -2, +3], [-4, +2, +3], [+2, +4, +3], [-2, -4, +3], [+3, +2, +4], [-3, +2, -4]],
    [[+4, +2, +3], [-4, -2, +3], [-2, +4, +3], [+2, -4, +3], [-3, +2, +4], [+3, +2, -4]],
    [[+4, +1, +3], [-4, -1, +3], [-1, +4, +3], [+1, -4, +3], [-1, -3, +4], [+1, -3, -4]],
    [[+4, -1, +3], [-4, +1, +3], [+1, +4, +3], [-1, -4, +3], [+1, -3, +4], [-1, -3, -4]],
    [[+4, +2, +1], [-4, +2, -1], [-1, +4, -2], [+1, -4, -2], [-1, +2, +4], [+1, +2, -4]],
    [[+4, +2, -1], [-4, +2, +1], [+1, +4, -2], [-1, -4, -2], [+1, +2, +4], [-1, +2, -4]],
]
AXES = {"i": 0, "j": 1, "k": 2}


class Block:
    def __init__(self, dims, coords, faces):
        self.dims = list(dims)     # node counts (ni, nj, nk)
        self.coords = coords       # coordinate text triples, i fastest
        self.faces = faces         # six [code, neighbour block, neighbour face]

    def node(self, i, j, k):
        ni, nj, _ = self.dims
        return self.coords[(k - 1) * ni * nj + (j - 1) * ni + (i - 1)]

    def cells(self, axis):
        return max(1, self.dims[axis] - 1)


def read_grid(path):
    words = open(path).read().split()
    pos = 0

    def take():
        nonlocal pos
        pos += 1
        return words[pos - 1]
    nblock, nsym, version = int(take()), take(), take()
    if float(version) != 2.5:
        sys.exit(f"{path}: version {version}: only version 2.5 (one record per face) is read")
    blocks = []
    for _ in range(nblock):
        dims = [int(take()) for _ in range(3)]
        n = dims[0] * dims[1] * dims[2]
        coords = [(take(), take(), take()) for _ in range(n)]
        faces = [[int(take()), int(take()), int(take())] for _ in range(6)]
        blocks.append(Block(dims, coords, faces))
    return nsym, version, blocks


def write_grid(path, nsym, version, blocks):
    with open(path, "w") as f:
        f.write(f" {len(blocks)} {nsym} {version}\n")
        for b in blocks:
            f.write(" {} {} {}\n".format(*b.dims))
            for c in b.coords:
                f.write("".join(f"{v:>22s}" for v in c) + "\n")
            for c in b.faces:
                f.write(f" {c[0]} {c[1]} {c[2]}\n")


def is_link(code):
    return 2 <= code <= 4


def cut(blocks, b, axis, n):
    """Cuts block b (1-based) at node n along axis; the upper part goes to the end."""
    blk = blocks[b - 1]
    if not 1 < n < blk.dims[axis]:
        sys.exit(f"block {b}: node {n} along {'ijk'[axis]} is not inside its "
                 f"{blk.dims[axis]} nodes")
    ni, nj, nk = blk.dims
    ranges_low = [range(1, d + 1) for d in blk.dims]
    ranges_high = [range(1, d + 1) for d in blk.dims]
    ranges_low[axis] = range(1, n + 1)
    ranges_high[axis] = range(n, blk.dims[axis] + 1)

    def part(ranges):
        coords = [blk.node(i, j, k) for k in ranges[2] for j in ranges[1] for i in ranges[0]]
        return Block([len(r) for r in ranges], coords, [list(f) for f in blk.faces])
    low, high = part(ranges_low), part(ranges_high)
    # The cut faces: to be matched afterwards; the faces across the cut direction are copied,
    # links among them matched afterwards too.
    low.faces[2 * axis + 1] = [2, 0, 0]
    high.faces[2 * axis] = [2, 0, 0]
    blocks[b - 1] = low
    blocks.append(high)


def face_cells(blk, face):
    """The tangential cell indices of a face's cells, as cell triples of the layer at the face."""
    axis, high = (face - 1) // 2, face % 2 == 0
    t = [a for a in range(3) if a != axis]
    layer = blk.cells(axis) if high else 1
    for b_ in range(1, blk.cells(t[1]) + 1):
        for a_ in range(1, blk.cells(t[0]) + 1):
            c = [0, 0, 0]
            c[axis], c[t[0]], c[t[1]] = layer, a_, b_
            yield c


def face_nodes(blk, face, cell):
    """The nodes of a cell's face on block face `face` (2 in two dimensions, 4 in three)."""
    axis, high = (face - 1) // 2, face % 2 == 0
    spans = []
    for a in range(3):
        if a == axis:
            spans.append([blk.dims[a] if high else 1])
        elif blk.dims[a] == 1:
            spans.append([1])
        else:
            spans.append([cell[a], cell[a] + 1])
    return sorted(blk.node(i, j, k) for k in spans[2] for j in spans[1] for i in spans[0])


def neighbour_cell(face, nface, cell, counts):
    out = [0, 0, 0]
    for a in range(3):
        term = LINK_TERMS[face - 1][nface - 1][a]
        src = abs(term)
        value = 1 if src == 4 else cell[src - 1]  # depth 1
        out[a] = counts[a] + 1 - value if term < 0 else value
    return out


def matches(blocks, b, face, nb, nface):
    """Whether face `face` of block b meets face `nface` of block nb node for node, in the
    orientation the face pair implies."""
    blk, nbr = blocks[b - 1], blocks[nb - 1]
    if (b, face) == (nb, nface):
        return False
    axis, naxis = (face - 1) // 2, (nface - 1) // 2
    counts = [nbr.cells(a) for a in range(3)]
    mine = sorted(blk.cells(a) for a in range(3) if a != axis)
    theirs = sorted(nbr.cells(a) for a in range(3) if a != naxis)
    if mine != theirs:
        return False
    for cell in face_cells(blk, face):
        c = neighbour_cell(face, nface, cell, counts)
        if any(not 1 <= c[a] <= counts[a] for a in range(3)):
            return False
        if face_nodes(blk, face, cell) != face_nodes(nbr, nface, c):
            return False
    return True


def relink(blocks):
    """Every face with a link code gets the face whose nodes it shares."""
    index = {}
    for b, blk in enumerate(blocks, 1):
        for face in range(1, 7):
            if is_link(blk.faces[face - 1][0]):
                key = tuple(sorted(set(
                    n for cell in face_cells(blk, face) for n in face_nodes(blk, face, cell))))
                index.setdefault(key, []).append((b, face))
    for b, blk in enumerate(blocks, 1):
        for face in range(1, 7):
            code = blk.faces[face - 1][0]
            if not is_link(code):
                continue
            if code != 2:
                sys.exit(f"block {b} face {face}: code {code} (a periodic link) is not handled")
            key = tuple(sorted(set(
                n for cell in face_cells(blk, face) for n in face_nodes(blk, face, cell))))
            found = [(nb, nf) for nb, nf in index[key] if matches(blocks, b, face, nb, nf)]
            if len(found) != 1:
                sys.exit(f"block {b} face {face}: {len(found)} faces match its nodes (a face linked to a cut face"
                         " must be cut at the same node)")
            blk.faces[face - 1] = [2, found[0][0], found[0][1]]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("grid_in")
    ap.add_argument("grid_out")
    ap.add_argument("--cut", action="append", default=[], required=True)
    args = ap.parse_args()
    nsym, version, blocks = read_grid(args.grid_in)
    for b, blk in enumerate(blocks, 1):
        for face, (code, _, _) in enumerate(blk.faces, 1):
            if abs(code) > 99:
                sys.exit(f"block {b} face {face}: non-matching interfaces are not handled")
    for spec in args.cut:
        try:
            which, axis, node = spec.split(":")
            axis, node = AXES[axis], int(node)
        except (ValueError, KeyError):
            sys.exit(f"--cut {spec}: expected B:A:N or all:A:N with A one of i, j, k")
        if which == "all":
            for b in range(1, len(blocks) + 1):
                if blocks[b - 1].dims[axis] > node:
                    cut(blocks, b, axis, node)
        else:
            if not 1 <= int(which) <= len(blocks):
                sys.exit(f"--cut {spec}: no block {which}")
            cut(blocks, int(which), axis, node)
    relink(blocks)
    write_grid(args.grid_out, nsym, version, blocks)


if __name__ == "__main__":
    main()
