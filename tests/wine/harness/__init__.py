"""The Wine end-to-end harness: session set-up, the driver program, capture logs, songs."""
