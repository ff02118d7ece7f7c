#!/usr/bin/python3
"""Loads a usage report (zvctl report --html) in headless Chromium through
Selenium and checks what a person would see: no console errors, the expected
number of server sections, object rows and sparklines, a tooltip holding a
row's figures; saves a screenshot for a person to look at.

    report_page_check.py PAGE --servers N --rows N --sparklines N
                         [--tooltip TEXT] [--screenshot PNG]

Exit status 0 when every check holds, 1 when one fails (each failure is one line
on stderr), 77 when no browser or driver is installed (the caller skips).
"""
import argparse
import os
import pathlib
import shutil
import sys
import tempfile


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page")
    parser.add_argument("--servers", type=int, required=True)
    parser.add_argument("--rows", type=int, required=True)
    parser.add_argument("--sparklines", type=int, required=True)
    parser.add_argument("--tooltip", action="append", default=[])
    parser.add_argument("--screenshot")
    args = parser.parse_args()

    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.by import By
    except ImportError:
        print("python3-selenium is not installed", file=sys.stderr)
        return 77
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    driver_path = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    if browser is None or not os.path.exists(driver_path):
        print("chromium or chromium-driver is not installed", file=sys.stderr)
        return 77

    profile = tempfile.mkdtemp(prefix="zarvel-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = browser
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--window-size=1200,1600", "--user-data-dir=" + profile):
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to start as root otherwise
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})

    failures = []
    driver = webdriver.Chrome(service=Service(driver_path), options=options)
    try:
        driver.get(pathlib.Path(args.page).resolve().as_uri())
        for entry in driver.get_log("browser"):
            if entry.get("level") == "SEVERE":
                failures.append("console error: " + entry.get("message", ""))
        counts = {
            "servers": len(driver.find_elements(By.CSS_SELECTOR, "section.server")),
            "rows": len(driver.find_elements(By.CSS_SELECTOR, "tr.object")),
            "sparklines": len(driver.find_elements(By.CSS_SELECTOR, "svg.spark")),
        }
        for name, count in counts.items():
            if count != getattr(args, name):
                failures.append(f"{name}: {count} on the page, {getattr(args, name)} expected")
        titles = [row.get_attribute("title")
                  for row in driver.find_elements(By.CSS_SELECTOR, "tr.object")]
        for text in args.tooltip:
            if not any(text in title for title in titles):
                failures.append(f"no row's tooltip holds {text!r}")
        if args.screenshot:
            height = driver.execute_script("return document.body.scrollHeight")
            driver.set_window_size(1200, max(600, min(int(height) + 40, 8000)))
            if not driver.save_screenshot(args.screenshot):
                failures.append("the screenshot could not be saved")
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)

    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
