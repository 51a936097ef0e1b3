// process: implementation pending
