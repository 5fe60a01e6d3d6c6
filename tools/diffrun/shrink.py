"""Shrinking a failing session to a small one that fails the same way."""

import time


def shrink(session, fails, deadline):
    """The smallest session found (by removing steps, then settings lines)
    for which `fails(candidate)` still holds, trying until `deadline`
    (time.monotonic()). `fails(session)` must hold."""
    best = dict(session)
    for key in ("steps", "rc"):
        best[key] = _shrink_list(best, key, fails, deadline)
    return _shrink_busy_steps(best, fails, deadline)


def _shrink_busy_steps(session, fails, deadline):
    """Drops the client steps of each busy step one at a time."""
    for index, step in enumerate(session["steps"]):
        if step[0] != "busy":
            continue
        inner = list(step[2])
        at = 0
        while at < len(inner) and time.monotonic() < deadline:
            candidate = inner[:at] + inner[at + 1:]
            trial = dict(session)
            trial["steps"] = list(session["steps"])
            trial["steps"][index] = [step[0], step[1], candidate]
            if fails(trial):
                inner = candidate
                session = trial
            else:
                at += 1
    return session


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
