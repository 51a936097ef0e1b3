// dos_fs: implementation pending
