"""Runs the live route's WebSocket conformance table with Debian's
python3-websockets, a strict client: every frame the service sends must
pass its checks, and each case's answer must be the one in the table.

    /usr/bin/python3 websocket_client.py UI_SOCKET CASES_JSON
Prints "ok <case>" or "FAIL <case>: <why>" per case; exits 1 on any failure.
"""
import asyncio
import json
import os
import sys

import websockets
from websockets.frames import Close, Opcode

WAIT = 10  # seconds any one answer may take

OPCODES = {"text": Opcode.TEXT, "continuation": Opcode.CONT, "binary": Opcode.BINARY}


def raw_frame(first, payload, masked):
    """A client frame built byte by byte, for what the library refuses to send."""
    head = bytes([first])
    mask_bit = 0x80 if masked else 0
    if len(payload) <= 125:
        head += bytes([mask_bit | len(payload)])
    elif len(payload) <= 0xFFFF:
        head += bytes([mask_bit | 126]) + len(payload).to_bytes(2, "big")
    else:
        head += bytes([mask_bit | 127]) + len(payload).to_bytes(8, "big")
    if not masked:
        return head + payload
    key = os.urandom(4)
    return head + key + bytes(b ^ key[i % 4] for i, b in enumerate(payload))


async def run_case(socket_path, case):
    expect = case["expect"]
    uri = "ws://localhost" + case.get("path", "/ws/user/7")
    async with websockets.unix_connect(socket_path, uri, close_timeout=WAIT, ping_interval=None) as ws:
        if "extensions" in expect:
            agreed = ",".join(e.name for e in ws.extensions)
            if agreed != expect["extensions"]:
                return f"extensions {agreed!r}, expected {expect['extensions']!r}"
        pongs = []
        for frame in case["frames"]:
            payload = bytes.fromhex(frame["payload"])
            if frame.get("raw"):
                ws.transport.write(raw_frame(frame["first"], payload, frame["masked"]))
            elif frame["op"] == "ping":
                pongs.append(await ws.ping(payload))
            elif frame["op"] == "pong":
                await ws.pong(payload)
            elif frame["op"] == "close":
                close = Close.parse(payload)
                await ws.close(close.code, close.reason)
            else:
                await ws.write_frame(frame["fin"], OPCODES[frame["op"]], payload)
        for waiter in pongs:
            await asyncio.wait_for(waiter, WAIT)
        for text in expect.get("texts", []):
            got = await asyncio.wait_for(ws.recv(), WAIT)
            if got != text:
                return f"text {got!r}, expected {text!r}"
        if "close" in expect:
            await asyncio.wait_for(ws.wait_closed(), WAIT)
            if ws.close_code != expect["close"]:
                return f"closed with {ws.close_code} {ws.close_reason!r}, expected {expect['close']}"
            return None
        if expect.get("open"):
            await asyncio.wait_for(await ws.ping(b"probe"), WAIT)
            await ws.close(1000, "done")
            if ws.close_code != 1000:
                return f"the closing handshake ended with {ws.close_code}"
    return None


async def main(socket_path, cases_path):
    with open(cases_path, encoding="utf-8") as f:
        cases = json.load(f)["cases"]
    failed = 0
    for case in cases:
        try:
            problem = await run_case(socket_path, case)
        except Exception as error:  # the library found the service's answer invalid, or a wait ran out
            problem = f"{type(error).__name__}: {error}"
        if problem:
            failed += 1
            print(f"FAIL {case['name']}: {problem}", flush=True)
        else:
            print(f"ok {case['name']}", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(asyncio.run(main(sys.argv[1], sys.argv[2])))
