import { useEffect } from 'react';
import { useStore } from 'zustand';
import { Button, Input } from '../../ui';
import { selectMethod } from './connection';
import { deadlineFromInput, methodKind, type GrpcTesterStore } from './store';

export function MethodsTree({ store }: { store: GrpcTesterStore }) {
  const { services, connectionId, connectError, selectedMethod, setSelectedMethod } =
    useStore(store);
  // A selection only means something against a connection.
  useEffect(() => {
    if (!connectionId && selectedMethod) setSelectedMethod(null);
  }, [connectionId, selectedMethod, setSelectedMethod]);

  if (services.length === 0) {
    return (
      <div className="methods-tree flex flex-col gap-1 p-2 text-sm text-muted-foreground">
        <span>{connectionId ? 'No services found.' : 'Not connected.'}</span>
        {connectionId && connectError && (
          <span>
            The tester learns a server&apos;s methods from its reflection service, and this
            server&apos;s could not be read (see above): there is nothing to call on this
            connection. Enable reflection on the server, then Disconnect and connect again.
          </span>
        )}
      </div>
    );
  }
  return (
    <div className="methods-tree flex flex-col gap-1 p-2 text-sm">
      {services.map((service) => (
        <details key={service.name} open>
          <summary className="cursor-pointer font-medium">{service.name}</summary>
          <div className="flex flex-col">
            {service.methods.map((method) => {
              const full = `${service.name}.${method.name}`;
              const kind = methodKind(method);
              return (
                <Button
                  key={full}
                  size="sm"
                  variant={full === selectedMethod ? 'secondary' : 'ghost'}
                  className="justify-start"
                  onClick={() => void selectMethod(store, full)}
                >
                  {method.name}
                  {kind !== 'unary' && ` [${kind}]`}
                </Button>
              );
            })}
          </div>
        </details>
      ))}
    </div>
  );
}

export function MetadataEditor({ store }: { store: GrpcTesterStore }) {
  const { metadata, setMetadata, deadlineMs, setDeadlineMs } = useStore(store);
  const edit = (index: number, field: 'key' | 'value', text: string) =>
    setMetadata(metadata.map((row, i) => (i === index ? { ...row, [field]: text } : row)));
  return (
    <div className="metadata-editor flex flex-col gap-1 p-2 text-sm">
      <h3 className="font-medium">Metadata</h3>
      {metadata.map((row, i) => (
        <div key={i} className="flex gap-1">
          <Input
            value={row.key}
            placeholder="key"
            onChange={(e) => edit(i, 'key', e.target.value)}
          />
          <Input
            value={row.value}
            placeholder={row.value_not_kept ? 'value not kept: type it again' : 'value'}
            data-support-redact=""
            onChange={(e) => edit(i, 'value', e.target.value)}
          />
          <Button
            variant="ghost"
            size="sm"
            onClick={() => setMetadata(metadata.filter((_, j) => j !== i))}
          >
            ×
          </Button>
        </div>
      ))}
      <Button
        size="sm"
        variant="outline"
        onClick={() => setMetadata([...metadata, { key: '', value: '' }])}
      >
        + Add header
      </Button>
      <label className="flex items-center gap-2">
        Deadline (ms):
        <Input
          type="number"
          min={100}
          max={600000}
          value={deadlineMs}
          onChange={(e) => setDeadlineMs(deadlineFromInput(e.target.value))}
        />
      </label>
    </div>
  );
}
