#!/usr/bin/env python3
"""The Windows release: the zip users download, its SHA-256, and the winget and
Scoop manifests made from the version and the zip's hash.

  release.py zip EXE LICENSE README_TXT VERSION OUTDIR
  release.py manifests ZIP VERSION HOMEPAGE OUTDIR
  release.py check OUTDIR VERSION     well-formedness of what the other two wrote
"""
import hashlib
import json
import os
import sys
import zipfile

NAME = "duskpane-{v}-windows-x64.zip"
WINGET_ID = "DuskPane.DuskPane"
SUMMARY = "A focus card with work and break intervals that dims the rest of the desktop"
# Fixed times keep the zip the same bytes for the same files.
STAMP = (2026, 1, 1, 0, 0, 0)


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def make_zip(exe, licence, readme, version, outdir):
    os.makedirs(outdir, exist_ok=True)
    out = os.path.join(outdir, NAME.format(v=version))
    with open(readme, encoding="utf-8") as f:
        text = f.read().replace("@VERSION@", version)
    # Windows' own tools show text files best with CRLF.
    text = text.replace("\r\n", "\n").replace("\n", "\r\n")
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for arcname, data, mode in (("duskpane.exe", open(exe, "rb").read(), 0o755),
                                    ("LICENSE", open(licence, "rb").read(), 0o644),
                                    ("README.txt", text.encode("utf-8"), 0o644)):
            info = zipfile.ZipInfo(arcname, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = mode << 16
            z.writestr(info, data)
    digest = sha256(out)
    with open(out + ".sha256", "w", encoding="ascii") as f:
        f.write(f"{digest}  {os.path.basename(out)}\n")
    print(out)
    return out


def make_manifests(zip_path, version, homepage, outdir):
    digest = sha256(zip_path)
    url = f"{homepage}/releases/download/v{version}/{os.path.basename(zip_path)}"
    wdir = os.path.join(outdir, "winget")
    os.makedirs(wdir, exist_ok=True)
    head = f"PackageIdentifier: {WINGET_ID}\nPackageVersion: {version}\n"
    tail = "ManifestVersion: 1.6.0\n"
    files = {
        f"{WINGET_ID}.yaml": head + "DefaultLocale: en-US\nManifestType: version\n" + tail,
        f"{WINGET_ID}.installer.yaml": head
        + "InstallerType: zip\n"
        + "NestedInstallerType: portable\n"
        + "NestedInstallerFiles:\n"
        + "  - RelativeFilePath: duskpane.exe\n"
        + "    PortableCommandAlias: duskpane\n"
        + "Dependencies:\n"
        + "  PackageDependencies:\n"
        + "    - PackageIdentifier: Microsoft.EdgeWebView2Runtime\n"
        + "Installers:\n"
        + "  - Architecture: x64\n"
        + f"    InstallerUrl: {url}\n"
        + f"    InstallerSha256: {digest.upper()}\n"
        + "ManifestType: installer\n"
        + tail,
        f"{WINGET_ID}.locale.en-US.yaml": head
        + "PackageLocale: en-US\n"
        + "Publisher: The DuskPane developers\n"
        + "PackageName: DuskPane\n"
        + f"PackageUrl: {homepage}\n"
        + "License: MIT\n"
        + f"LicenseUrl: {homepage}/blob/main/LICENSE\n"
        + f"ShortDescription: {SUMMARY}\n"
        + "Tags:\n  - focus\n  - timer\n  - pomodoro\n"
        + "ManifestType: defaultLocale\n"
        + tail,
    }
    for name, text in files.items():
        with open(os.path.join(wdir, name), "w", encoding="utf-8") as f:
            f.write(text)
    # Settings live in the user's profile, not beside the program: nothing to persist.
    scoop = {
        "version": version,
        "description": SUMMARY,
        "homepage": homepage,
        "license": "MIT",
        "notes": "Needs the Microsoft Edge WebView2 runtime (part of Windows 11 and current Windows 10). "
                 "Settings and history live in %LOCALAPPDATA%.",
        "url": url,
        "hash": digest,
        "bin": "duskpane.exe",
        "shortcuts": [["duskpane.exe", "DuskPane"]],
    }
    sdir = os.path.join(outdir, "scoop")
    os.makedirs(sdir, exist_ok=True)
    with open(os.path.join(sdir, "duskpane.json"), "w", encoding="utf-8") as f:
        json.dump(scoop, f, indent=2)
        f.write("\n")
    print(wdir)
    print(sdir)


def check(outdir, version):
    import yaml  # Debian: python3-yaml

    problems = []
    zip_path = os.path.join(outdir, NAME.format(v=version))
    digest = sha256(zip_path) if os.path.exists(zip_path) else None
    if digest is None:
        problems.append(f"missing {os.path.basename(zip_path)}")
    else:
        with open(zip_path + ".sha256", encoding="ascii") as f:
            if f.read().split()[0] != digest:
                problems.append("the .sha256 file does not match the zip")
        with zipfile.ZipFile(zip_path) as z:
            if z.testzip() is not None:
                problems.append("the zip is damaged")
            if sorted(z.namelist()) != ["LICENSE", "README.txt", "duskpane.exe"]:
                problems.append(f"the zip holds {sorted(z.namelist())}")
    wdir = os.path.join(outdir, "winget")
    kinds = {}
    for name in sorted(os.listdir(wdir)):
        try:
            with open(os.path.join(wdir, name), encoding="utf-8") as f:
                doc = yaml.safe_load(f)
        except yaml.YAMLError as e:
            problems.append(f"{name}: not YAML: {e}")
            continue
        if not isinstance(doc, dict):
            problems.append(f"{name}: not a mapping")
            continue
        for key in ("PackageIdentifier", "PackageVersion", "ManifestType", "ManifestVersion"):
            if key not in doc:
                problems.append(f"{name}: no {key}")
        if doc.get("PackageIdentifier") != WINGET_ID or str(doc.get("PackageVersion")) != version:
            problems.append(f"{name}: identifier or version differs")
        kinds[doc.get("ManifestType")] = doc
    if set(kinds) != {"version", "installer", "defaultLocale"}:
        problems.append(f"winget manifest kinds: {sorted(map(str, kinds))}")
    inst = kinds.get("installer", {})
    for i in inst.get("Installers", []):
        if digest and i.get("InstallerSha256", "").lower() != digest:
            problems.append("winget: InstallerSha256 is not the zip's")
        if not str(i.get("InstallerUrl", "")).startswith("https://"):
            problems.append("winget: InstallerUrl is not https")
    if inst.get("NestedInstallerType") != "portable":
        problems.append("winget: not a portable installer")
    with open(os.path.join(outdir, "scoop", "duskpane.json"), encoding="utf-8") as f:
        scoop = json.load(f)
    for key in ("version", "description", "homepage", "license", "url", "hash", "bin"):
        if key not in scoop:
            problems.append(f"scoop: no {key}")
    if scoop.get("version") != version or (digest and scoop.get("hash") != digest):
        problems.append("scoop: version or hash differs")
    if "persist" in scoop:
        problems.append("scoop: persists files, though settings live in the profile")
    for p in problems:
        print("release check:", p)
    if not problems:
        print("release check: zip, hash, winget and Scoop manifests ok")
    return 1 if problems else 0


def main(argv):
    if len(argv) >= 7 and argv[1] == "zip":
        make_zip(*argv[2:7])
        return 0
    if len(argv) >= 6 and argv[1] == "manifests":
        make_manifests(*argv[2:6])
        return 0
    if len(argv) >= 4 and argv[1] == "check":
        return check(argv[2], argv[3])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
