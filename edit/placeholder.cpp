// The editing operations are being written.
