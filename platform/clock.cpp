// clock: implementation pending
