#!/usr/bin/env python3
"""A TCP proxy on loopback that holds every chunk for a fixed delay in each direction.

Usage: delay_proxy.py DELAY_MS LISTEN_PORT:TARGET_PORT...

Each LISTEN_PORT on 127.0.0.1 forwards to TARGET_PORT on 127.0.0.1. A chunk read on one side
is written to the other DELAY_MS later, in order, so a round trip gains twice the delay, as on
a slow link. Prints "ready" once every port listens; runs until it is killed.
"""
import asyncio
import sys


async def pump(reader, writer, delay):
    """Copies reader to writer, each chunk delay seconds after it was read."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, chunk = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if chunk is None:
                if writer.can_write_eof():
                    writer.write_eof()
                return
            writer.write(chunk)
            await writer.drain()

    delivery = asyncio.ensure_future(deliver())
    try:
        while True:
            chunk = await reader.read(65536)
            queue.put_nowait((loop.time() + delay, chunk or None))
            if not chunk:
                break
        await delivery
    except (ConnectionError, OSError):
        delivery.cancel()
        writer.close()


async def serve(listen, target, delay):
    async def accept(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(
            pump(client_reader, server_writer, delay),
            pump(server_reader, client_writer, delay),
            return_exceptions=True,
        )
        client_writer.close()
        server_writer.close()

    return await asyncio.start_server(accept, "127.0.0.1", listen, reuse_address=True)


async def main():
    delay = int(sys.argv[1]) / 1000.0
    servers = []
    for pair in sys.argv[2:]:
        listen, target = (int(port) for port in pair.split(":"))
        servers.append(await serve(listen, target, delay))
    print("ready", flush=True)
    await asyncio.gather(*(server.serve_forever() for server in servers))


if __name__ == "__main__":
    asyncio.run(main())
