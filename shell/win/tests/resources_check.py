"""Nurvo.exe's resources read from the file by pefile: the application icon group 32512 with its
seven images (16 to 256 px), the version strings "Nurvo" and "1.1.0", and a manifest that asks
for version 6 of the Common Controls.

usage: resources_check.py NURVO_EXE"""
import os
import struct
import sys

import pefile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from checks import Checks  # noqa: E402

check = Checks()
failures = check.failures

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


pe = pefile.PE(sys.argv[1])
resources = {}
for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    for entry in kind.directory.entries:
        data = entry.directory.entries[0].data.struct
        resources[(kind.id, entry.id)] = pe.get_data(data.OffsetToData, data.Size)

group = resources.get((RT_GROUP_ICON, 32512))
check(group is not None, "icon group 32512 exists")
if group is not None:
    _, _, count = struct.unpack_from("<HHH", group)
    sizes = []
    for i in range(count):
        width, height, _, _, _, bits, size, image_id = struct.unpack_from("<BBBBHHIH",
                                                                          group, 6 + 14 * i)
        sizes.append(width or 256)
        check((RT_ICON, image_id) in resources and len(resources[(RT_ICON, image_id)]) == size,
              f"image {image_id} of the group is in the file whole")
    check(sorted(sizes) == [16, 24, 32, 48, 64, 128, 256], f"seven images 16-256 px: {sizes}")

strings = {}
for info in pe.FileInfo[0] if hasattr(pe, "FileInfo") else []:
    for table in getattr(info, "StringTable", []):
        strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
for key in ("ProductName", "FileDescription", "CompanyName"):
    check(strings.get(key) == "Nurvo", f"{key} is Nurvo: {strings.get(key)!r}")
for key in ("FileVersion", "ProductVersion"):
    check(strings.get(key) == "1.1.0", f"{key} is 1.1.0: {strings.get(key)!r}")

manifest = resources.get((RT_MANIFEST, 1), b"").decode("utf-8", "replace")
check("Microsoft.Windows.Common-Controls" in manifest and 'version="6.0.0.0"' in manifest,
      "the manifest asks for Common Controls 6")
sys.exit(1 if failures else 0)
