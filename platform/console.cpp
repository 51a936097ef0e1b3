// console: implementation pending
