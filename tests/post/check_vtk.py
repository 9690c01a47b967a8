"""Opens kestranpost's VTK files with the VTK library's own legacy reader and checks them.

Usage: check_vtk.py FILE POINTS I J K NAME:LOW:HIGH [NAME:LOW:HIGH ...] [-- FILE ...]
Each file must read as a structured grid of POINTS points with dimensions I J K, and each named
point-data array must be present with every value within [LOW, HIGH].
"""
import sys

try:
    import vtk
except ImportError as exc:
    print("check_vtk: the VTK library cannot be imported (%s); install python3-vtk9" % exc)
    sys.exit(2)


def check(path, points, dims, ranges):
    errors = []
    reader = vtk.vtkStructuredGridReader()
    reader.SetFileName(path)
    reader.ReadAllScalarsOn()
    reader.Update()
    if not reader.IsFileStructuredGrid():
        return ["%s: not a legacy structured-grid file" % path]
    grid = reader.GetOutput()
    if grid is None or grid.GetNumberOfPoints() != points:
        got = None if grid is None else grid.GetNumberOfPoints()
        return ["%s: %s points, expected %d" % (path, got, points)]
    if list(grid.GetDimensions()) != dims:
        errors.append("%s: dimensions %s, expected %s" % (path, grid.GetDimensions(), dims))
    data = grid.GetPointData()
    for name, low, high in ranges:
        array = data.GetArray(name)
        if array is None:
            errors.append("%s: no point data %s" % (path, name))
            continue
        if array.GetNumberOfTuples() != points:
            errors.append("%s: %s has %d values" % (path, name, array.GetNumberOfTuples()))
        lo, hi = array.GetRange()
        if lo < low or hi > high:
            errors.append("%s: %s spans [%g, %g], expected within [%g, %g]" % (path, name, lo, hi, low, high))
    return errors


def main(argv):
    groups, current = [], []
    for a in argv:
        if a == "--":
            groups.append(current)
            current = []
        else:
            current.append(a)
    groups.append(current)
    errors = []
    for g in groups:
        if len(g) < 5:
            errors.append("check_vtk: bad arguments %s" % g)
            continue
        ranges = []
        for item in g[5:]:
            name, low, high = item.split(":")
            ranges.append((name, float(low), float(high)))
        errors += check(g[0], int(g[1]), [int(g[2]), int(g[3]), int(g[4])], ranges)
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
