"""Shrinking a failing session to a small one that fails the same way."""

import time


def shrink(session, fails, deadline):
    """The smallest session found (by removing steps, then settings lines)
    for which `fails(candidate)` still holds, trying until `deadline`
    (time.monotonic()). `fails(session)` must hold."""
    best = dict(session)
    for key in ("steps", "rc"):
        best[key] = _shrink_list(best, key, fails, deadline)
    return best


def _shrink_list(session, key, fails, deadline):
    """Delta debugging over session[key]: drop chunks of halving size."""
    items = list(session[key])
    chunk = max(1, len(items) // 2)
    while chunk >= 1 and items and time.monotonic() < deadline:
        removed = False
        start = 0
        while start < len(items) and time.monotonic() < deadline:
            candidate = items[:start] + items[start + chunk:]
            trial = dict(session)
            trial[key] = candidate
            if fails(trial):
                items = candidate
                removed = True
            else:
                start += chunk
        if not removed:
            chunk //= 2
    return items
